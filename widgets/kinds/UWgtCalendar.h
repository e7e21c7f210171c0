#pragma once
// The next appointments of an iCalendar feed held in a server variable, as a
// column of dark rows like the news list's: the day and time over the
// summary, an accent stripe on those under way. The list follows the local
// clock without a new feed: rows change at midnight and when an event starts
// or ends.

#include "widgets/Widgets.h"
#include "widgets/kinds/CalendarEvents.h"

#include <QDateTime>
#include <QLocale>
#include <QTimer>
#include <functional>

// A row as shown: "Today · 09:00 – 10:30 · Town hall" over "Dentist".
struct TCalendarRow {
  QString When;
  QString Summary;
  bool UnderWay = false;
  bool operator==(const TCalendarRow &) const = default;
};

// "Today", "Tomorrow", else the weekday and date in the locale's long form
// without the year.
QString CalendarDayLabel(const QDate &day, const QDate &today, const QLocale &locale);
// The row of an occurrence at `now`: its day (today for one under way since
// an earlier day), its times or "all day", and its place where asked.
TCalendarRow CalendarRow(const TOccurrence &o, const QDateTime &now, const QLocale &locale, bool showLocation);

class TWgtCalendar : public TWidget {
  Q_OBJECT
  Q_PROPERTY(int FeedVar MEMBER FeedVar)
  Q_PROPERTY(int Days MEMBER Days)
  Q_PROPERTY(int ItemCount MEMBER ItemCount)
  Q_PROPERTY(QString Color MEMBER Color)
  Q_PROPERTY(int Fontsize MEMBER Fontsize)
  Q_PROPERTY(bool ShowLocation MEMBER ShowLocation)

public:
  // The news list's colours and spacing, so that the two sit well side by side.
  static constexpr QRgb PanelFill = 0xFF1F2F41, PanelFrame = 0xFF576471;
  static constexpr QRgb RowFill = 0xFF141F2B, RowFrame = 0xFF38414C;
  static constexpr int Margin = 10, Inset = 7, HeaderBand = 26, RowGap = 3, StripeWidth = 3;
  // However many rows are asked for, the list is worked out for at most these
  // and this far ahead.
  static constexpr int MaxRows = 100, MaxDays = 366;
  // The clock is looked at again this often at least (a clock set by hand).
  static constexpr int MaxWaitMs = 60000;

  TWgtCalendar(const QString &host, int port);

  void Refresh() override;
  void VariableChanged(int varId, const QString &value) override;
  // Works the rows out again for the present time and draws them if they changed.
  void TimerTick();
  void Render();

  QRect RowRect(int k) const;
  // What the rows show: an error text beginning "### " or the appointments.
  const QString &ErrorText() const { return Error; }
  const QList<TCalendarRow> &Rows() const { return ShownRows; }
  // How long until the rows may next change: a start or end of a shown
  // event, or midnight; MaxWaitMs at most.
  qint64 MsToNextChange() const;

  int FeedVar = 0;
  int Days = 7; // today and the days after it, this many in all
  int ItemCount = 5;
  QString Color = QStringLiteral("#8FA8D8"); // the day and time, and the stripe of one under way
  int Fontsize = 13;                         // of the summary; the day and time one smaller
  bool ShowLocation = true;

  // Where the list reads the time and how it writes days; tests replace both.
  std::function<QDateTime()> Now = [] { return QDateTime::currentDateTime(); };
  QLocale Locale = QLocale::system();

  QTimer Timer;

private:
  void ReadFeed(const QString &text);
  void Update();
  void DrawRow(QPainter &painter, const QRect &row, const TCalendarRow &shown) const;
  void DrawError(QPainter &painter, const QRect &row) const;

  TCalendarFeed Feed;
  bool HasFeed = false;
  QString Error;
  QList<TOccurrence> Shown;
  QList<TCalendarRow> ShownRows;
  QDateTime ShownAt;
};
