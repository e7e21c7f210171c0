// The display loop's timing: when a pass follows a pause, with nothing on the
// screen but the loop itself and widgets of the test's own.

#include "app/Screen.h"
#include "render/Background.h"
#include "render/Graphic.h"
#include "widgets/Widgets.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

// A dynamic widget that draws a square in a new colour whenever it is told to.
class TTicker : public TWidget {
public:
  TTicker() : TWidget(QStringLiteral("Ticker"), QString(), 0) {}
  void Refresh() override { Render(); }
  void VariableChanged(int, const QString &) override {}
  void Render() {
    Surface = QImage(20, 20, QImage::Format_ARGB32_Premultiplied);
    Surface.fill(QColor::fromHsv((++Renders * 40) % 360, 255, 255));
    MarkChanged();
  }
  int Renders = 0;
};

// A static widget whose value changes whenever it is told to, as a text does.
class TValue : public TWidget {
public:
  TValue() : TWidget(QStringLiteral("Value"), QString(), 0) { IsStatic = true; }
  void Refresh() override { Render(); }
  void VariableChanged(int, const QString &) override { Render(); }
  void Render() {
    Surface = QImage(20, 20, QImage::Format_ARGB32_Premultiplied);
    Surface.fill(QColor::fromRgb(++Renders % 256, 0, 0));
    Left = 100;
    MarkChanged();
  }
  int Renders = 0;
};

class ScreenLoop : public ::testing::Test {
protected:
  void SetUp() override {
    auto ticker = std::make_unique<TTicker>();
    Ticker = ticker.get();
    WidgetList.Add(std::move(ticker));
    Ticker->Refresh();
    ComposeBaseLayer(Form.BackBuffer, Form.BackBuffer.width(), Form.BackBuffer.height());
    Clock.start();
    QObject::connect(&Form, &TScreenForm::PassEnded, [this] { Passes.push_back(Clock.elapsed()); });
  }
  void TearDown() override {
    Form.StopLoop();
    WidgetList.Clear();
  }
  // Runs the event loop for the given time. The timer that ends it is the
  // only message the test itself sends.
  static void RunFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
  }
  // Starts the loop and returns once its first pass is over.
  void StartAndTakeFirstPass() {
    Form.StartLoop();
    for (int i = 0; i < 100 && Passes.empty(); ++i)
      RunFor(10);
    ASSERT_EQ(Passes.size(), 1u);
  }

  TScreenForm Form;
  TTicker *Ticker = nullptr;
  QElapsedTimer Clock;
  std::vector<qint64> Passes;
};

TEST_F(ScreenLoop, AChangeMadeDuringThePauseIsShownAsSoonAsThePauseEnds) {
  ASSERT_NO_FATAL_FAILURE(StartAndTakeFirstPass());
  const qint64 first = Passes[0];
  // Just before the pause ends, as a clock's tick so often comes.
  QTimer::singleShot(900, Qt::PreciseTimer, [this] { Ticker->Render(); });
  RunFor(2000);
  ASSERT_GE(Passes.size(), 2u) << "the change waited for a further message";
  EXPECT_GE(Passes[1] - first, 900);
  EXPECT_LE(Passes[1] - first, 1150) << "the change reached the screen late";
}

TEST_F(ScreenLoop, WithNothingChangedTheLoopSleepsWhateverMessagesCome) {
  ASSERT_NO_FATAL_FAILURE(StartAndTakeFirstPass());
  QTimer idle; // messages that change nothing
  QObject::connect(&idle, &QTimer::timeout, [] {});
  idle.start(100);
  RunFor(2500);
  const auto early =
      std::count_if(Passes.begin(), Passes.end(), [&](qint64 t) { return t < Passes[0] + 2400; });
  EXPECT_EQ(early, 1) << "passes ran with nothing to show";
}

TEST_F(ScreenLoop, ATickEverySecondIsShownAtEveryTickWithoutFallingBehind) {
  QTimer tick;
  tick.setTimerType(Qt::PreciseTimer);
  QObject::connect(&tick, &QTimer::timeout, [this] { Ticker->Render(); });
  ASSERT_NO_FATAL_FAILURE(StartAndTakeFirstPass());
  std::vector<qint64> ticks;
  QObject::connect(&tick, &QTimer::timeout, [&] { ticks.push_back(Clock.elapsed()); });
  tick.start(1000);
  RunFor(6500);
  ASSERT_EQ(ticks.size(), 6u);
  // Every tick is followed by a pass of its own before the next tick.
  for (size_t i = 0; i < ticks.size(); ++i) {
    const qint64 next = i + 1 < ticks.size() ? ticks[i + 1] : Clock.elapsed();
    const bool shown = std::any_of(Passes.begin(), Passes.end(),
                                   [&](qint64 pass) { return pass >= ticks[i] && pass < next; });
    EXPECT_TRUE(shown) << "the tick at " << ticks[i] << " ms was never shown";
  }
  // And at most one frame per pause: passes start at least a pause apart.
  // (They are recorded as they end, and one may take a millisecond or two
  // longer than the one before.)
  for (size_t i = 1; i < Passes.size(); ++i)
    EXPECT_GE(Passes[i] - Passes[i - 1], FrameInterval - 3);
}

// A value that changes all the time must not set the beat: were passes to
// come whenever the pause is over, they would drift against the seconds and
// one second would stay on the screen for almost two. The parameter is when
// the first tick comes: after the first pause, or during it.
class ScreenLoopStream : public ScreenLoop, public ::testing::WithParamInterface<int> {};

TEST_P(ScreenLoopStream, UnderAStreamOfChangesPassesFollowTheTicks) {
  auto value = std::make_unique<TValue>();
  TValue *stream = value.get();
  WidgetList.Add(std::move(value));
  stream->Refresh();
  QTimer changes, tick;
  changes.setTimerType(Qt::PreciseTimer);
  tick.setTimerType(Qt::PreciseTimer);
  QObject::connect(&changes, &QTimer::timeout, [&] { stream->VariableChanged(1, QString()); });
  std::vector<qint64> ticks;
  const auto onTick = [&] {
    Ticker->Render();
    ticks.push_back(Clock.elapsed());
  };
  QObject::connect(&tick, &QTimer::timeout, onTick);
  ASSERT_NO_FATAL_FAILURE(StartAndTakeFirstPass());
  changes.start(20);
  QTimer::singleShot(GetParam(), Qt::PreciseTimer, [&] {
    onTick();
    tick.start(1000);
  });
  RunFor(8500);
  ASSERT_GE(ticks.size(), 8u);
  ticks.pop_back(); // its pass may still be to come
  // Each tick is shown before the next one, and the seconds follow each other
  // on the screen a second apart.
  std::vector<qint64> shown;
  for (qint64 t : ticks) {
    const auto pass = std::find_if(Passes.begin(), Passes.end(), [&](qint64 p) { return p >= t; });
    ASSERT_NE(pass, Passes.end());
    shown.push_back(*pass);
  }
  for (size_t i = 1; i < ticks.size(); ++i) {
    EXPECT_LT(shown[i - 1], ticks[i]) << "the tick at " << ticks[i - 1] << " ms was never shown";
    EXPECT_LE(shown[i] - shown[i - 1], 1100) << "the second of " << ticks[i - 1] << " ms stood too long";
  }
  // A clock in step from the start stays in step: each tick is shown at once.
  // (One that ticked during the first pause is shown when the pause ends, a
  // second after the pass before, and keeps that distance.)
  if (GetParam() > FrameInterval) {
    for (size_t i = 1; i < ticks.size(); ++i)
      EXPECT_LE(shown[i] - ticks[i], 100)
          << "the tick at " << ticks[i] << " ms waited for the beat of the value";
  }
  EXPECT_GT(stream->Renders, 300);
}

INSTANTIATE_TEST_SUITE_P(, ScreenLoopStream, ::testing::Values(1300, 700));

TEST_F(ScreenLoop, StoppedAndStartedAgainItRunsOnePassAndNoneFromBefore) {
  ASSERT_NO_FATAL_FAILURE(StartAndTakeFirstPass());
  QTimer::singleShot(500, [this] {
    Form.StopLoop();
    Form.StartLoop();
    Form.StopLoop();
    Form.StartLoop();
  });
  RunFor(2500);
  ASSERT_EQ(Passes.size(), 2u) << "one pass after the new start, and nothing else";
  EXPECT_GE(Passes[1] - Passes[0], 500);
}

} // namespace
