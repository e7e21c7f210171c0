#include "render/ScreenCare.h"

#include <QTimeZone>
#include <algorithm>
#include <vector>

namespace {

// 0, 1, ..., a, a - 1, ..., -a, ..., -1: a sweep over the whole range and
// back, one pixel per step, 4a steps long.
int Sweep(qint64 step, int amplitude) {
  const qint64 period = 4 * qint64(amplitude);
  const int k = int(((step % period) + period) % period);
  if (k <= amplitude) return k;
  if (k <= 3 * amplitude) return 2 * amplitude - k;
  return k - 4 * amplitude;
}

// A wall-clock time `time` of `date` in the time representation of `like`.
QDateTime SameZone(const QDateTime &like, QDate date, QTime time) {
  if (like.timeSpec() == Qt::TimeZone) return QDateTime(date, time, like.timeZone());
  if (like.timeSpec() == Qt::OffsetFromUTC) return QDateTime(date, time, Qt::OffsetFromUTC, like.offsetFromUtc());
  return QDateTime(date, time, like.timeSpec());
}

QTimeZone ZoneOf(const QDateTime &at) {
  if (at.timeSpec() == Qt::TimeZone) return at.timeZone();
  if (at.timeSpec() == Qt::LocalTime) return QTimeZone::systemTimeZone();
  return QTimeZone::utc();
}

// The moment `at` on the clock of `like`.
QDateTime InZoneOf(const QDateTime &like, const QDateTime &at) {
  if (like.timeSpec() == Qt::TimeZone) return at.toTimeZone(like.timeZone());
  if (like.timeSpec() == Qt::OffsetFromUTC) return at.toOffsetFromUtc(like.offsetFromUtc());
  return at.toTimeSpec(like.timeSpec());
}

// Every moment from the day before `after` to the day after it where the
// night may begin or end: each edge's time of day (twice on a day the clock
// goes back and repeats it) and the clock's changes.
std::vector<QDateTime> EdgeCandidates(const QDateTime &after, QTime from, QTime to) {
  std::vector<QDateTime> candidates;
  const QDate today = after.date();
  for (int day = -1; day <= 1; ++day)
    for (QTime edge : {from, to}) {
      const QDateTime at = SameZone(after, today.addDays(day), edge);
      if (!at.isValid()) continue;
      candidates.push_back(at);
      for (const int hour : {-3600, 3600})
        if (const QDateTime again = at.addSecs(hour); again.time() == edge) candidates.push_back(again);
    }
  const QTimeZone zone = ZoneOf(after);
  QDateTime since = after.addDays(-1);
  for (int n = 0; n < 4; ++n) {
    const QTimeZone::OffsetData change = zone.nextTransition(since);
    if (!change.atUtc.isValid() || change.atUtc > after.addDays(2)) break;
    candidates.push_back(change.atUtc);
    since = change.atUtc;
  }
  std::sort(candidates.begin(), candidates.end());
  return candidates;
}

// Each byte's value at the brightness, rounded: 256 products once per
// rectangle, then three look-ups a pixel.
struct TDimTable {
  explicit TDimTable(int brightness) {
    for (int c = 0; c < 256; ++c)
      Value[c] = quint8((c * brightness + 50) / 100);
  }
  quint32 operator()(quint32 pixel) const {
    return 0xFF000000 | quint32(Value[pixel >> 16 & 0xFF]) << 16 | quint32(Value[pixel >> 8 & 0xFF]) << 8 |
           Value[pixel & 0xFF];
  }
  quint8 Value[256];
};

void FillBlack(QImage &out, const QRect &area) {
  for (int y = area.top(); y <= area.bottom(); ++y) {
    auto *row = reinterpret_cast<quint32 *>(out.scanLine(y)) + area.left();
    std::fill(row, row + area.width(), 0xFF000000);
  }
}

void CopyRect(const QImage &frame, QImage &out, const QRect &source, QPoint shift, int brightness) {
  const TDimTable dimmed(brightness);
  const int width = source.width();
  for (int y = source.top(); y <= source.bottom(); ++y) {
    const auto *from = reinterpret_cast<const quint32 *>(frame.constScanLine(y)) + source.left();
    auto *into = reinterpret_cast<quint32 *>(out.scanLine(y + shift.y())) + source.left() + shift.x();
    if (brightness >= 100)
      std::copy(from, from + width, into);
    else
      for (int x = 0; x < width; ++x)
        into[x] = dimmed(from[x]);
  }
}

} // namespace

QPoint ShiftAt(qint64 minutes, int amplitude) {
  if (amplitude <= 0 || minutes <= 0) return {};
  const qint64 xSteps = (minutes + 1) / 2, ySteps = minutes / 2;
  // Every 4a steps y is back at 0, where its sweep may turn round unseen.
  const qint64 round = ySteps / (4 * qint64(amplitude));
  const int ySign = round % 2 ? -1 : 1;
  return {Sweep(xSteps, amplitude), ySign * Sweep(ySteps, amplitude)};
}

bool IsNightAt(const QDateTime &at, QTime from, QTime to) {
  if (!from.isValid() || !to.isValid() || from == to) return false;
  const QTime now = at.time();
  if (from < to) return now >= from && now < to;
  return now >= from || now < to;
}

QDateTime NextNightEdge(const QDateTime &after, QTime from, QTime to) {
  if (!from.isValid() || !to.isValid() || from == to) return {};
  const bool night = IsNightAt(after, from, to);
  for (const QDateTime &at : EdgeCandidates(after, from, to))
    if (const QDateTime local = InZoneOf(after, at); local > after && IsNightAt(local, from, to) != night)
      return local;
  return {};
}

QRegion CopyCared(const QImage &frame, QImage &out, const QRegion &changed, QPoint shift, int brightness) {
  const QRect screen = out.rect();
  const bool whole = changed.isEmpty() || changed == QRegion(frame.rect());
  QRegion source = changed;
  if (whole) {
    // Black where the moved frame leaves the screen uncovered, nowhere else:
    // the frame is copied over the rest.
    source = frame.rect();
    for (const QRect &band : QRegion(screen) - frame.rect().translated(shift))
      FillBlack(out, band);
  }
  source &= frame.rect() & screen.translated(-shift);
  for (const QRect &r : source)
    CopyRect(frame, out, r, shift, qBound(0, brightness, 100));
  return whole ? QRegion(screen) : source.translated(shift);
}
