// The care clock with a clock of the test's own: the night as the clock says
// at the start, and the edge timer aimed at the next edge.

#include "app/CareClock.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

// A clock that shows `shown` now and runs on in real time from there.
std::function<QDateTime()> ClockFrom(const QDateTime &shown) {
  const qint64 ahead = QDateTime::currentDateTime().msecsTo(shown);
  return [ahead] { return QDateTime::currentDateTime().addMSecs(ahead); };
}

TEST(CareClock, BrightnessAndSleepFollowTheNightAtTheStart) {
  const struct {
    QTime now;
    int brightness;
    int expected;
    bool asleep;
  } cases[] = {
      {QTime(23, 0), 30, 30, false},
      {QTime(23, 0), 0, 0, true},
      {QTime(12, 0), 0, 100, false},
  };
  for (const auto &c : cases) {
    TCareClock clock;
    clock.Now = ClockFrom(QDateTime(QDate(2026, 6, 10), c.now));
    clock.Start(0, QTime(22, 0), QTime(6, 0), c.brightness);
    EXPECT_TRUE(clock.Active());
    EXPECT_EQ(clock.Brightness(), c.expected);
    EXPECT_EQ(clock.Asleep(), c.asleep);
    EXPECT_EQ(clock.Shift(), QPoint(0, 0));
  }
}

TEST(CareClock, WithoutShiftAndNightHoursItIsInactive) {
  TCareClock clock;
  clock.Start(0, QTime(), QTime(6, 0), 0);
  EXPECT_FALSE(clock.Active());
  EXPECT_EQ(clock.Brightness(), 100);
}

// Started a moment before the night's edge, the clock says Changed when it
// comes, and the night has begun.
TEST(CareClock, TheNightBeginsAtItsEdge) {
  TCareClock clock;
  clock.Now = ClockFrom(QDateTime(QDate(2026, 6, 10), QTime(21, 59, 59, 700)));
  QSignalSpy changed(&clock, &TCareClock::Changed);
  clock.Start(0, QTime(22, 0), QTime(6, 0), 0);
  EXPECT_FALSE(clock.Asleep());
  ASSERT_TRUE(changed.wait(5000));
  EXPECT_TRUE(clock.Asleep());
  EXPECT_GE(clock.Now().time(), QTime(22, 0));
}

// The wall clock set forward into the night (or back out of it), or a jump
// of a few seconds only: the next pass notices a step at once; a clock that
// merely runs on is no step.
TEST(CareClock, AStepOfTheWallClockMovesTheNightAtTheNextPass) {
  const struct {
    const char *name;
    QTime before, after;
    bool night, changed;
  } cases[] = {
      {"forward into the night", QTime(21, 30), QTime(22, 30), true, true},
      {"back out of it", QTime(22, 30), QTime(21, 30), false, true},
      {"forward within the day", QTime(12, 0), QTime(13, 0), false, false},
      {"no step", QTime(21, 30), QTime(21, 30), false, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    TCareClock clock;
    clock.Now = ClockFrom(QDateTime(QDate(2026, 6, 10), c.before));
    clock.Start(0, QTime(22, 0), QTime(6, 0), 30);
    QSignalSpy changed(&clock, &TCareClock::Changed);
    clock.Now = ClockFrom(QDateTime(QDate(2026, 6, 10), c.after));
    clock.NoticeClockStep();
    EXPECT_EQ(clock.Brightness(), c.night ? 30 : 100);
    EXPECT_EQ(changed.count(), c.changed ? 1 : 0);
  }
}

} // namespace
