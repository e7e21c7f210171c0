#include "widgets/kinds/UWgtClock.h"

#include "util/TextNumbers.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr QRgb BarColour = 0x60FFFFFF;
constexpr int TickMs = 1000;
constexpr int MinuteMs = 60000;
// Ticks with seconds come this long after the start of a second. A tick just
// before a second starts would show that second's predecessor, and a tick a
// few milliseconds late the second after it: one second twice, the next one
// never. Just after the start, a tick may be up to a second late and still
// show the right one.
constexpr int SecondMarginMs = 20;

int ToNextSecond(const QTime &now) { return TickMs - now.msec() + SecondMarginMs; }

QFont ClockFont() {
  QFont font(QStringLiteral("Arial"));
  font.setPixelSize(26);
  font.setBold(true);
  return font;
}

// A time format without its zone: the zone letters go together with their
// brackets, if any, and the blank that joined them to the rest. Quoted literals
// are kept as they are.
QString WithoutZone(const QString &format) {
  QString result;
  bool quoted = false;
  for (qsizetype i = 0; i < format.size(); ++i) {
    const QChar c = format[i];
    if (c == QLatin1Char('\'')) quoted = !quoted;
    if (quoted || c != QLatin1Char('t')) {
      result += c;
      continue;
    }
    while (i + 1 < format.size() && format[i + 1] == QLatin1Char('t'))
      ++i;
    if (result.endsWith(QLatin1Char('(')) && i + 1 < format.size() && format[i + 1] == QLatin1Char(')')) {
      result.chop(1); // "(t)"
      ++i;
    }
    if (result.endsWith(QLatin1Char(' ')))
      result.chop(1);
    else
      while (i + 1 < format.size() && format[i + 1].isSpace())
        ++i;
  }
  return result.trimmed();
}

// The bar: a half oval and a rectangle that meet at the oval's centre line,
// filled as one shape so the seam is neither doubled nor left open.
QPainterPath BarShape(const QRectF &oval, int startAngle, const QRectF &rect) {
  QPainterPath path;
  path.moveTo(oval.center());
  path.arcTo(oval, startAngle, 180);
  path.closeSubpath();
  path.addRect(rect);
  path.setFillRule(Qt::WindingFill);
  return path;
}

} // namespace

TWgtClock::TWgtClock(const QString &host, int port) : TWidget(QStringLiteral("Clock"), host, port) {
  // A coarse timer may fire seconds late on a one-minute interval.
  Timer.setTimerType(Qt::PreciseTimer);
  Timer.setInterval(TickMs);
  connect(&Timer, &QTimer::timeout, this, &TWgtClock::TimerTick);
}

void TWgtClock::Refresh() {
  if (!ShowSeconds) IsStatic = true;
  // Enabling a running timer leaves it as it runs: a refresh of every widget
  // (after the server came back) must not move the clock's ticks, which the
  // display loop keeps in step with.
  if (!Timer.isActive()) Timer.start(ShowSeconds ? ToNextSecond(Now().time()) : TickMs);
  Render();
}

void TWgtClock::VariableChanged(int, const QString &) {}

void TWgtClock::TimerTick() {
  Render();
  const QTime now = Now().time();
  if (ShowSeconds) {
    Timer.setInterval(ToNextSecond(now));
    return;
  }
  const int elapsed = now.second() * 1000 + now.msec();
  Timer.setInterval(MinuteMs - elapsed); // lands on the start of the next minute
}

QString TWgtClock::TimeText(const QTime &time) const {
  const QString text = Locale.toString(time, WithoutZone(Locale.timeFormat(QLocale::LongFormat)));
  if (ShowSeconds) return text;
  const int colon = LastPos(QStringLiteral(":"), text);
  if (colon > 0) return text.left(colon - 1);
  // A locale whose separator is not ":" has nothing to cut at; its short
  // format is the time without seconds.
  return Locale.toString(time, WithoutZone(Locale.timeFormat(QLocale::ShortFormat)));
}

qreal TWgtClock::StripHeight() { return QFontMetricsF(ClockFont()).lineSpacing() + 10; }

void TWgtClock::Render() {
  Surface = QImage();
  const QString text = TimeText(Now().time());
  const QFont font = ClockFont();
  const qreal h = StripHeight();
  QImage surface = NewSurface(QSize(ScreenWidth, int(h)), Scale, ScreenRoom());
  if (!surface.isNull()) {
    QPainter painter(&surface);
    painter.scale(Scale, Scale);
    const qreal textWidth = QFontMetricsF(font, &surface).horizontalAdvance(text);
    QRectF box(OffsetX, 1, textWidth, h);
    QRectF oval(OffsetX, -1, 1.5 * h, h + 1);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(BarColour));
    if (Design == DesignBarRight) {
      box.moveLeft(OffsetX + 0.75 * h);
      painter.drawPath(BarShape(oval, 90, QRectF(box.left(), 0, ScreenWidth - box.left(), h)));
    } else if (Design == DesignBarLeft) {
      oval.moveLeft(OffsetX + textWidth - 0.75 * h);
      painter.drawPath(BarShape(oval, -90, QRectF(0, 0, OffsetX + textWidth, h)));
    }
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(box, Qt::AlignCenter, text);
  }
  Surface = surface;
  MarkChanged();
}
