/*
 * Turns the calendar text of a server variable into dated rows and paints them. Text comes in
 * through Refresh or VariableChanged; ReadFeed parses it into Feed or sets Error, Update expands
 * Feed from the present time into Shown and ShownRows, and Render paints the error or the rows
 * into Surface. Update also restarts the single-shot timer, whose tick runs Update again but
 * paints only on a difference or when there is no surface. Render works out no rows itself, so
 * Update has to run first.
 */
#include "widgets/kinds/UWgtCalendar.h"

#include "util/Colors.h"
#include "widgets/kinds/TextLayout.h"

#include <QPainter>
#include <QRegularExpression>

#include <algorithm>

namespace {

const QString Dot = QStringLiteral(" \u00B7 ");
const QString Dash = QStringLiteral(" \u2013 ");
constexpr int ChangeMarginMs = 20; // a tick just after a change, not just before it

// To QChar an ideograph such as 年 is a letter too; the ASCII limit makes it count as a separator,
// so it can go with the year.
bool IsFormatLetter(QChar c) { return c.isLetter() && c.unicode() < 128; }

// A date format without its year: the year goes together with the
// separator that joined it to the rest, the one before it at the end, else the
// one after it ("dddd, MMMM d, yyyy", "yyyy年M月d日").
// Quoted literals are kept as they are.
QString WithoutYear(const QString &format) {
  QString result;
  bool quoted = false;
  for (qsizetype i = 0; i < format.size(); ++i) {
    const QChar c = format[i];
    if (c == QLatin1Char('\'')) quoted = !quoted;
    if (quoted || c != QLatin1Char('y')) {
      result += c;
      continue;
    }
    while (i + 1 < format.size() && format[i + 1] == QLatin1Char('y'))
      ++i;
    // Year last: "dddd, MMMM d, yyyy" has left "dddd, MMMM d, " in result, and the trailing ", "
    // is chopped back to the "d". A closing quote stops the chopping.
    if (i + 1 == format.size()) {
      while (!result.isEmpty() && !IsFormatLetter(result.back()) && result.back() != QLatin1Char('\''))
        result.chop(1);
    } else {
      while (i + 1 < format.size() && !IsFormatLetter(format[i + 1]) && format[i + 1] != QLatin1Char('\''))
        ++i;
    }
  }
  return result.trimmed();
}

// The locale's short time without seconds, which some locales' short form
// has ("HH:mm:ss" of the C locale).
QString TimeText(const QDateTime &at, const QLocale &locale) {
  // Takes the separator along with the seconds: "HH:mm:ss" becomes "HH:mm", and "h:mm:ss AP"
  // becomes "h:mm AP".
  static const QRegularExpression seconds(QStringLiteral("[^a-zA-Z']*s+"));
  return locale.toString(at.time(), locale.timeFormat(QLocale::ShortFormat).remove(seconds));
}

QFont RowFont(int pixels, bool bold) {
  QFont font(QStringLiteral("Arial"));
  font.setPixelSize(qMax(pixels, 1));
  font.setBold(bold);
  return font;
}

} // namespace

QString CalendarDayLabel(const QDate &day, const QDate &today, const QLocale &locale) {
  if (day == today) return QStringLiteral("Today");
  if (day == today.addDays(1)) return QStringLiteral("Tomorrow");
  return locale.toString(day, WithoutYear(locale.dateFormat(QLocale::LongFormat)));
}

TCalendarRow CalendarRow(const TOccurrence &o, const QDateTime &now, const QLocale &locale, bool showLocation) {
  const QDate today = now.date();
  const QDate shownDay = qMax(o.Start.date(), today);
  QString when = CalendarDayLabel(shownDay, today, locale) + Dot;
  if (o.AllDay) {
    when += QStringLiteral("all day");
    // The end of an all-day event is exclusive: one from the 3rd to the 5th has the 4th as its
    // last day.
    const QDate last = o.End.date().addDays(-1);
    if (last > shownDay) when += QStringLiteral(", until ") + CalendarDayLabel(last, today, locale);
  } else {
    QString end = TimeText(o.End, locale);
    // An end at the midnight closing the shown day needs no day label ("22:00 – 00:00"); a later
    // one gets it ("22:00 – Tomorrow 01:30").
    if (o.End.date() != shownDay && o.End != QDateTime(shownDay.addDays(1), QTime(0, 0)))
      end = CalendarDayLabel(o.End.date(), today, locale) + QLatin1Char(' ') + end;
    if (o.Start.date() < today) when += QStringLiteral("until ") + end;
    else if (o.End == o.Start) when += TimeText(o.Start, locale);
    else when += TimeText(o.Start, locale) + Dash + end;
  }
  if (showLocation && !o.Location.isEmpty()) when += Dot + o.Location;
  // The end is exclusive, so an event without duration is never under way.
  return {when, o.Summary, o.Start <= now && now < o.End};
}

TWgtCalendar::TWgtCalendar(const QString &host, int port) : TWidget(QStringLiteral("Calendar"), host, port) {
  IsStatic = true;
  Width = 320;
  Height = 48;
  Timer.setSingleShot(true);
  connect(&Timer, &QTimer::timeout, this, &TWgtCalendar::TimerTick);
}

void TWgtCalendar::Refresh() {
  ReadFeed(ReadVariable(quint16(FeedVar)));
  Update();
  Render();
}

void TWgtCalendar::VariableChanged(int varId, const QString &value) {
  if (varId != FeedVar) return;
  ReadFeed(value);
  Update();
  Render();
}

void TWgtCalendar::TimerTick() {
  const QList<TCalendarRow> before = ShownRows;
  const QString error = Error;
  Update();
  // A missing surface is tried again at each tick, even with unchanged rows.
  if (ShownRows != before || Error != error || Surface.isNull()) Render();
}

// An error text of the server's (beginning "### ") keeps the last calendar;
// a text that is no calendar shows why instead of the appointments.
void TWgtCalendar::ReadFeed(const QString &text) {
  if (text.startsWith(QLatin1String("### "))) {
    if (!HasFeed) Error = text;
    return;
  }
  // A failed read clears HasFeed, so a later server error may replace this message; after a good
  // read it may not.
  HasFeed = Feed.Read(text);
  Error = HasFeed ? QString() : QStringLiteral("### ") + Feed.Error();
}

// The window runs from now to the end of the last day asked for; past
// events leave it at their end.
void TWgtCalendar::Update() {
  // Read once, so that the window, the rows and the wait computed from ShownAt agree even across
  // midnight.
  const QDateTime now = Now();
  ShownAt = now;
  Shown.clear();
  ShownRows.clear();
  if (HasFeed && Error.isEmpty()) {
    const int days = qBound(1, Days, MaxDays);
    const TCalendarWindow window{now, QDateTime(now.date().addDays(days), QTime(0, 0)), qBound(0, ItemCount, MaxRows)};
    Shown = Feed.Expand(window).Occurrences;
    for (const TOccurrence &o : Shown)
      ShownRows.append(CalendarRow(o, now, Locale, ShowLocation));
  }
  // Needs the new ShownAt and Shown, and runs without a feed too, so the ticks go on.
  Timer.start(int(MsToNextChange()));
}

// Edges already past are skipped. Shown at 09:59:30 with a start at 10:00, the wait is 30000 + 20
// ms; with nothing due for hours it is cut to 60000.
qint64 TWgtCalendar::MsToNextChange() const {
  qint64 wait = ShownAt.msecsTo(QDateTime(ShownAt.date().addDays(1), QTime(0, 0)));
  for (const TOccurrence &o : Shown)
    for (const QDateTime &edge : {o.Start, o.End})
      if (const qint64 ms = ShownAt.msecsTo(edge); ms > 0) wait = qMin(wait, ms);
  return std::clamp<qint64>(wait + ChangeMarginMs, 0, MaxWaitMs);
}

// drawRect outlines one pixel beyond the width, hence Width - 1: at 320 the row is 299 wide, its
// outline covers 10 to 309, and 10 pixels stay free at the right.
QRect TWgtCalendar::RowRect(int k) const {
  return QRect(Margin, Margin + HeaderBand + k * (Height + RowGap), (Width - 1) - Margin - Margin, Height);
}

void TWgtCalendar::DrawRow(QPainter &painter, const QRect &row, const TCalendarRow &shown) const {
  painter.fillRect(row, QColor::fromRgba(RowFill));
  painter.drawRect(row);
  const quint32 c = ParseColor(Color);
  // Red is in the lowest byte here, unlike in a QRgb.
  const QColor accent(int(c & 0xFF), int(c >> 8 & 0xFF), int(c >> 16 & 0xFF));
  if (shown.UnderWay) painter.fillRect(QRect(row.x() + 1, row.y() + 1, StripeWidth, row.height() - 1), accent);
  const int whenSize = qMax(Fontsize - 1, 1);
  // With Fontsize 13 and Height 48 this box is 16.8 high and ends 21.8 below the row's top,
  // leaving 23.2 for the summary. In a very low row the summary's height stops at 0.
  const QRectF whenBox(row.x() + Inset, row.y() + Inset - 2, row.width() - 2.0 * Inset, whenSize * 1.4);
  const QRectF summaryBox(row.x() + Inset, whenBox.bottom() + 1, row.width() - 2.0 * Inset,
                          qMax(0.0, row.bottom() - whenBox.bottom() - 2));
  // The next row's outline is drawn with this pen, so it is put back at the end.
  const QPen frame = painter.pen();
  painter.setPen(accent);
  DrawTextInBox(painter, shown.When, RowFont(whenSize, false), whenBox, {});
  painter.setPen(Qt::white);
  DrawTextInBox(painter, shown.Summary, RowFont(Fontsize, true), summaryBox, {});
  painter.setPen(frame);
}

void TWgtCalendar::DrawError(QPainter &painter, const QRect &row) const {
  painter.fillRect(row, QColor::fromRgba(RowFill));
  painter.drawRect(row);
  painter.setPen(Qt::white);
  DrawTextInBox(painter, Error, RowFont(12, false), QRectF(row).adjusted(Inset, Inset - 2, -Inset, -2), {});
}

void TWgtCalendar::Render() {
  Surface = QImage();
  // The panel is sized for the rows asked for, not those found: 5 rows of 48 give 5 * 51 + 26 + 20
  // = 301. The sum is 64-bit because a huge Height would overflow int.
  const qint64 rows = qBound(0, ItemCount, MaxRows);
  const qint64 height = rows * (qint64(Height) + RowGap) + HeaderBand + 2 * Margin;
  if (QImage surface = height <= INT_MAX ? NewSurface(QSize(Width, int(height)), Scale, ScreenRoom()) : QImage();
      !surface.isNull()) {
    QPainter painter(&surface);
    painter.scale(Scale, Scale);
    painter.setRenderHints(QPainter::TextAntialiasing);
    const QRect panel(0, 0, Width, int(height));
    painter.fillRect(panel, QColor::fromRgba(PanelFill));
    painter.setPen(QPen(QColor::fromRgba(PanelFrame), 1.0));
    painter.drawRect(panel.adjusted(0, 0, -1, -1));
    painter.setPen(QPen(QColor::fromRgba(RowFrame), 1.0));
    if (!Error.isEmpty()) {
      if (rows > 0) DrawError(painter, RowRect(0));
    } else {
      for (int k = 0; k < ShownRows.size(); ++k)
        DrawRow(painter, RowRect(k), ShownRows[k]);
    }
    // Copying an image that is still being painted on makes a deep copy; ended first, the pixels
    // are shared.
    painter.end();
    Surface = surface;
  }
  MarkChanged();
}
