// A server that is slow but not dead: it answers late, seldom or out of
// order. The screen never waits for it: every second shows, input ends the
// screensaver at once, and every text shows its value once it is answered.
// Also the start: with a server at hand its values are in the first frame,
// and without one it is as quick as a start with no settings.

#include "DisplayTest.h"
#include "Sanitizers.h"
#include "ScreenWatch.h"
#include "TestSupport.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSet>
#include <QThread>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

constexpr int TickGapMs = 1500;
constexpr int ExitLimitMs = UnderAsan ? 2000 : 500;
constexpr int FirstFrameMs = 15000;
constexpr int WatchedMs = 20000;

constexpr int Texts = 50, FirstId = SlowFirstId;
const QRect ClockStrip(0, 40, 400, 40);
const QRect TextArea(0, 190, 1600, 420);

// The pixels of `box` (screen coordinates) out of a sample of TextArea.
QByteArray Crop(const QByteArray &area, const QRect &box) {
  const int stride = TextArea.width() * 4;
  QByteArray pixels;
  for (int y = box.top(); y <= box.bottom(); ++y)
    pixels += area.mid((y - TextArea.top()) * stride + (box.left() - TextArea.left()) * 4, box.width() * 4);
  return pixels;
}

std::string ChangesIn(const TScreenWatch &watch, qint64 from, qint64 to) {
  QStringList times;
  for (qint64 at : watch.ChangeTimes())
    if (at > from && at <= to) times << QString::number(at - from);
  return ("visible changes at ms: " + times.join(' ')).toStdString();
}

QSet<int> AnsweredIds(const QString &serverErrors) {
  QSet<int> ids;
  static const QRegularExpression line(QStringLiteral("answered (\\d+)"));
  for (auto it = line.globalMatch(serverErrors); it.hasNext();) ids.insert(it.next().captured(1).toInt());
  return ids;
}

class SlowServerE2E : public TDisplayTest {
protected:
  // The texts as a server that answers at once shows them, taken once.
  static QByteArray ReferenceTexts() {
    static QByteArray reference;
    if (!reference.isEmpty()) return reference;
    QByteArray vars;
    for (int n = 0; n < Texts; ++n) vars += QByteArray::number(FirstId + n) + "=Value " + QByteArray::number(FirstId + n) + "\n";
    testing_support::SimProcess sim;
    if (!sim.start({"--vars", testing_support::writeTempFile("slow/vars.txt", vars)})) return {};
    TSaverRun saver(*Display, SlowDashboardIni(sim.port(), Texts));
    TScreenWatch texts;
    qint64 first = 0;
    StartWatched(saver, texts, first, TextArea);
    for (qint64 settledSince = texts.Now(); texts.Now() < settledSince + 2000 && texts.Now() < FirstFrameMs * 2;) {
      QThread::msleep(100);
      const QList<qint64> changes = texts.ChangeTimes();
      if (!changes.isEmpty()) settledSince = qMax(settledSince, changes.last());
    }
    reference = texts.Latest();
    MouseTo(611, 600);
    saver.WaitForExit(5000);
    return reference;
  }

  static void StartWatched(TSaverRun &saver, TScreenWatch &watch, qint64 &firstFrame, const QRect &area,
                           int periodMs = 100) {
    MouseTo(600, 600);
    ASSERT_TRUE(watch.Start(Display->Name(), area, periodMs)) << "cannot sample the screen";
    saver.Start({"/S"});
    ASSERT_TRUE(saver.WaitForWindow("ScreenForm", FirstFrameMs)) << "no full-screen window";
    ASSERT_TRUE(watch.WaitForChanges(1, FirstFrameMs)) << "nothing ever showed";
    firstFrame = watch.ChangeTimes().first();
  }
};

TEST_F(SlowServerE2E, TheScreenNeverWaitsForASlowServer) {
  const QByteArray reference = ReferenceTexts();
  ASSERT_FALSE(reference.isEmpty()) << "no reference run";
  const struct {
    const char *name;
    QStringList options;
    bool answersAll;
  } servers[] = {
      {"every answer after 0.7 s", {"--mode", "slow", "--delay-ms", "700"}, true},
      {"every answer after 3 s", {"--mode", "slow", "--delay-ms", "3000"}, true},
      {"every tenth request answered", {"--mode", "sparse"}, false},
      {"answers in reverse order", {"--mode", "reverse"}, true},
  };
  for (const auto &s : servers) {
    SCOPED_TRACE(s.name);
    THostileServer server;
    ASSERT_TRUE(server.Start(s.options.at(1), s.options.mid(2))) << "no server";
    TSaverRun saver(*Display, SlowDashboardIni(server.Port(), Texts));
    TScreenWatch clock, texts;
    qint64 first = 0;
    ASSERT_NO_FATAL_FAILURE(StartWatched(saver, clock, first, ClockStrip));
    ASSERT_TRUE(texts.Start(Display->Name(), TextArea));
    clock.SleepUntil(first + WatchedMs);
    const QByteArray shown = texts.Latest();
    const QSet<int> answered = AnsweredIds(server.ReadErrors());

    QElapsedTimer sinceMove;
    sinceMove.start();
    MouseTo(611, 600);
    const bool ended = saver.WaitForExit(5000);
    const qint64 exitMs = sinceMove.elapsed();

    EXPECT_LE(clock.LongestGap(first, first + WatchedMs), TickGapMs) << ChangesIn(clock, first, first + WatchedMs);
    EXPECT_TRUE(ended && exitMs <= ExitLimitMs)
        << (ended ? "ended " : "still running ") << exitMs << " ms after an 11-pixel move";
    if (s.answersAll) {
      EXPECT_EQ(answered.size(), Texts) << "the server did not answer every read";
    }
    EXPECT_FALSE(answered.isEmpty()) << "the server answered no read";
    QStringList wrong;
    for (int n = 0; n < Texts; ++n)
      if (answered.contains(FirstId + n) && Crop(shown, TextBox(n)) != Crop(reference, TextBox(n)))
        wrong << QString::number(FirstId + n);
    EXPECT_TRUE(wrong.isEmpty()) << "answered, yet not shown with its value: " << wrong.join(' ').toStdString();
  }
}

// A server at hand answers within the start's wait: the texts' first frame
// is their last, with no offline text shown before the values.
TEST_F(SlowServerE2E, AServerAtHandGivesTheFirstFrameItsValues) {
  const QByteArray reference = ReferenceTexts();
  ASSERT_FALSE(reference.isEmpty()) << "no reference run";
  QByteArray vars;
  for (int n = 0; n < Texts; ++n) vars += QByteArray::number(FirstId + n) + "=Value " + QByteArray::number(FirstId + n) + "\n";
  testing_support::SimProcess sim;
  ASSERT_TRUE(sim.start({"--vars", testing_support::writeTempFile("at-hand/vars.txt", vars)}));
  for (int start = 0; start < 3; ++start) {
    SCOPED_TRACE(start);
    TSaverRun saver(*Display, SlowDashboardIni(sim.port(), Texts));
    TScreenWatch texts;
    qint64 first = 0;
    ASSERT_NO_FATAL_FAILURE(StartWatched(saver, texts, first, TextArea, 10));
    texts.SleepUntil(first + 2000);
    EXPECT_EQ(texts.ChangeTimes().size(), 1) << ChangesIn(texts, 0, first + 2000);
    EXPECT_TRUE(texts.Latest() == reference) << "the texts do not show their values";
    MouseTo(611, 600);
    saver.WaitForExit(5000);
  }
}

// Nothing listens on port 1: the connection is refused at once, and the
// first frame comes as soon as with no settings file at all, and as soon as
// with a server at hand that answers at once (a start with no settings looks
// for the default port, so it alone would not show a start that waits out
// its time). Three starts of each, interleaved; their medians are compared.
TEST_F(SlowServerE2E, AStartAgainstARefusingPortIsAsQuickAsAStartWithoutSettings) {
  testing_support::SimProcess sim;
  ASSERT_TRUE(sim.start({"--vars", testing_support::writeTempFile("quick/vars.txt", "104=at hand\n")}));
  const QString dashboard = QStringLiteral("[Settings]\nServer=127.0.0.1\nPort=%1\n\n"
                                           "[Widget01]\nTyp=Text\nColor=#FFFFFF\nFontsize=30\nLeft=60\nTop=112\n"
                                           "ReadStaticText=0\nReadTextFromVariable=1\nTextVar=104\n");
  const QString starts[] = {QString(), dashboard.arg(1), dashboard.arg(sim.port())};
  QList<qint64> firsts[3];
  for (int round = 0; round < 3; ++round) {
    for (int kind = 0; kind < 3; ++kind) {
      TSaverRun saver(*Display, starts[kind]);
      TScreenWatch screen;
      qint64 first = 0;
      // Sampled every 5 ms from before the start: the gradient's first rows
      // are the first thing every frame draws.
      ASSERT_NO_FATAL_FAILURE(StartWatched(saver, screen, first, QRect(0, 0, 600, 200), 5));
      firsts[kind].append(first);
      MouseTo(611, 600);
      saver.WaitForExit(5000);
    }
  }
  qint64 median[3];
  for (int kind = 0; kind < 3; ++kind) {
    std::sort(firsts[kind].begin(), firsts[kind].end());
    median[kind] = firsts[kind][1];
  }
  RecordProperty("first_frame_without_settings_ms", int(median[0]));
  RecordProperty("first_frame_refused_ms", int(median[1]));
  RecordProperty("first_frame_at_hand_ms", int(median[2]));
  // The start's wait for a server is 150 ms; a refusal must not wait it out.
  const qint64 quickest = qMin(median[0], median[2]);
  EXPECT_LE(median[1], quickest + (UnderAsan ? 120 : 75)) << "median ms to the first frame: " << median[0] << " without settings, "
                                      << median[1] << " against a refusing port, " << median[2]
                                      << " with a server at hand";
}

} // namespace
