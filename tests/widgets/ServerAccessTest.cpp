// The program's side of the server connection against a real orvotron-sim on
// loopback: TWidget::ReadVariable and its answers, OnVarChange and the
// connection timer.
// The client library keeps one connection for the whole process, so every test
// connects it to its own server (or to nothing) before it starts.

#include "widgets/ServerAccess.h"
#include "TestSupport.h"
#include "kelvo/kelvo.h"
#include "render/ConnectionTimer.h"
#include "render/Graphic.h"
#include "widgets/Widgets.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTcpServer>

#include <gtest/gtest.h>

using namespace testing_support;
using namespace std::chrono_literals;

// Failure messages show texts as text.
void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }

namespace {

// Every VariableChanged call any test widget got, in the order they came.
struct Delivery {
  QString widget;
  int varId;
  QString value;
  bool operator==(const Delivery &) const = default;
};
std::vector<Delivery> ChangeLog;

void PrintTo(const Delivery &d, std::ostream *os) {
  *os << d.widget.toStdString() << ":" << d.varId << "=" << d.value.toStdString();
}

// What a test widget shows and how often it pulled its value.
struct TRecorder {
  int VarId = 0;
  QString Shown = QStringLiteral("(nothing yet)");
  int Refreshes = 0;
};

// A widget that shows one variable, the way every kind does: Refresh pulls it,
// VariableChanged takes it when the id is its own and ignores it otherwise.
template <class Base> class TRecording : public Base, public TRecorder {
public:
  TRecording(const QString &name, int varId, int port) : Base(QStringLiteral("Recording"), "127.0.0.1", port) {
    this->Name = name;
    VarId = varId;
  }
  void Refresh() override {
    ++Refreshes;
    Shown = this->ReadVariable(quint16(VarId));
    this->MarkChanged();
  }
  void VariableChanged(int varId, const QString &value) override {
    ChangeLog.push_back({this->Name, varId, value});
    if (varId != VarId) return;
    Shown = value;
    this->MarkChanged();
  }
};

// A kind with a meta-object of its own, as the real kinds have.
class TQtKind : public TWidget {
  Q_OBJECT
public:
  using TWidget::TWidget;
};

template <class Kind> TRecorder *AddWidget(const QString &name, int varId, int port) {
  auto *w = new TRecording<Kind>(name, varId, port);
  WidgetList.Add(std::unique_ptr<TWidget>(w));
  return w;
}

// Adds one widget per (name, id), alternating kinds with and without their own
// meta-object, and returns them in list order.
std::vector<TRecorder *> AddWidgets(int port, const std::vector<std::pair<QString, int>> &shown) {
  std::vector<TRecorder *> added;
  for (const auto &[name, id] : shown)
    added.push_back(added.size() % 2 == 0 ? AddWidget<TQtKind>(name, id, port) : AddWidget<TWidget>(name, id, port));
  return added;
}

TDeadline In(std::chrono::milliseconds wait) { return std::chrono::steady_clock::now() + wait; }

// Refreshes every widget and hands them the answers, as a start does.
void RefreshAll() {
  for (const auto &w : WidgetList) w->Refresh();
  AwaitFirstAnswers(In(3s));
}

// One widget of the list that shows variable `varId`, once its answer is in.
QString Answered(int varId) {
  WidgetList.Clear();
  auto *w = AddWidget<TWidget>(QStringLiteral("R"), varId, Settings.Port);
  RefreshAll();
  const QString shown = w->Shown;
  WidgetList.Clear();
  return shown;
}

// Pushes a change the way a home-automation system would, through a separate
// client process; returns once the server has accepted it.
bool PushChange(quint16 port, int varId, const QString &value) {
  return QProcess::execute(simBinary(), {"set", "--port", QString::number(port), QString::number(varId), value}) == 0;
}

// Lets queued notifications arrive; there is nothing to wait for when the point
// is that none comes.
void Settle() { waitUntil([] { return false; }, 300ms); }

QString VarsFile(const QString &name, const QByteArray &lines) {
  return writeTempFile("server-access/" + name, lines);
}

// Forgets what earlier reads and ticks saw of the connection.
void ForgetOutages() {
  NoteOnlineState(true);
  TakeReconnected();
}

class ServerAccess : public ::testing::Test {
protected:
  void SetUp() override {
    ChangeLog.clear();
    SetVarChangeCallback(nullptr);
    ForgetOutages();
  }
  void TearDown() override {
    DestroyConnectionTimer();
    SetVarChangeCallback(nullptr);
    WidgetList.Clear();
    ForgetOutages();
  }
  // Starts the server and points the library and the settings at it.
  void StartServer(const QByteArray &vars, quint16 port = 0) {
    ASSERT_TRUE(Sim.start({"--vars", VarsFile("vars.txt", vars)}, port)) << Sim.errors().toStdString();
    Settings.Server = "127.0.0.1";
    Settings.Port = Sim.port();
    ReachServer("127.0.0.1", Sim.port(), In(3s));
    ASSERT_EQ(IsOnline(), 1);
  }
  static void GoOffline() {
    Connect("127.0.0.1", freePort());
    ASSERT_EQ(IsOnline(), 0);
  }

  SimProcess Sim;
};

} // namespace

TEST_F(ServerAccess, IdZeroIsRejectedWithoutAskingTheLibrary) {
  StartServer("1=one\n");
  TRecording<TWidget> widget("W", 0, Sim.port());
  EXPECT_EQ(widget.ReadVariable(0), ErrVarIdInvalid);
  EXPECT_EQ(IsOnline(), 1);

  // Offline, any call would look for the server the widget names.
  GoOffline();
  EXPECT_EQ(widget.ReadVariable(0), ErrVarIdInvalid);
  Settle();
  EXPECT_EQ(IsOnline(), 0) << "an id of 0 made the read connect";
  EXPECT_EQ(widget.ReadVariable(1), ErrOffline);
  ReachServer("127.0.0.1", Sim.port(), In(3s));
  EXPECT_EQ(Answered(1), QStringLiteral("one"));
}

// A read never waits for a connection: without one it shows the offline
// text at once, and the start does not wait out its time for a server that
// refused. The server looked for at the start is found by a later try (a
// tick of the connection timer asks for one at once).
TEST_F(ServerAccess, WithoutAServerAReadIsOfflineAtOnceAndTheServerIsFoundLater) {
  GoOffline();
  const quint16 port = freePort();
  QElapsedTimer clock;
  clock.start();
  ReachServer("127.0.0.1", port, In(3s));
  EXPECT_LT(clock.elapsed(), 1000) << "ms waited for a port that refuses";
  Settings.Port = port;
  TRecording<TWidget> widget("W", 1, port);
  EXPECT_EQ(widget.ReadVariable(1), ErrOffline);

  ASSERT_TRUE(Sim.start({"--vars", VarsFile("late.txt", "1=late\n")}, port)) << Sim.errors().toStdString();
  ReachServer("127.0.0.1", port, In(3s));
  EXPECT_EQ(IsOnline(), 1) << "the server was not found";
  EXPECT_EQ(Answered(1), QStringLiteral("late"));
}

// The read hands its request on and returns: the widget shows the offline
// text until the first answer and the last answer while a new one is out;
// answers come from the event loop, never from inside the read.
TEST_F(ServerAccess, AReadReturnsAtOnceAndItsAnswerComesFromTheEventLoop) {
  StartServer("1=one\n");
  SetVarChangeCallback(nullptr); // only reads bring values here
  const auto widgets = AddWidgets(Sim.port(), {{"A", 1}, {"B", 1}});
  WidgetList.Item(0)->Refresh();
  EXPECT_EQ(widgets[0]->Shown, ErrOffline) << "before its first answer";
  EXPECT_EQ(widgets[1]->Shown, QStringLiteral("(nothing yet)"));
  ASSERT_TRUE(waitUntil([&] { return widgets[0]->Shown == QStringLiteral("one"); }));
  EXPECT_EQ(widgets[1]->Shown, QStringLiteral("one")) << "every widget of the variable takes the answer";

  ASSERT_TRUE(PushChange(Sim.port(), 1, "changed")); // no change routine: only a read shows it
  WidgetList.Item(0)->Refresh();
  EXPECT_EQ(widgets[0]->Shown, QStringLiteral("one")) << "a re-read blanked the value";
  ASSERT_TRUE(waitUntil([&] { return widgets[0]->Shown == QStringLiteral("changed"); }));
}

// A server that takes the connection and never answers (a listening socket
// nobody serves) holds no read up: the old read waited out its 0.9 s bound.
TEST_F(ServerAccess, ASilentServerHoldsNoReadUp) {
  GoOffline();
  QTcpServer silent;
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
  TRecording<TWidget> widget("W", 1, silent.serverPort());
  QElapsedTimer clock;
  clock.start();
  ReachServer("127.0.0.1", silent.serverPort(), In(200ms));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(widget.ReadVariable(1), ErrOffline);
  EXPECT_LT(clock.elapsed(), 800) << "ms for the start's wait and three reads";
  EXPECT_EQ(IsOnline(), 0) << "a connection that never answered counts as online";
}

TEST_F(ServerAccess, AReadWhileOnlineKeepsTheLibrarysConnection) {
  // Connect comes only after IsOnline said no: a widget naming another server
  // reads through the connection that is already there.
  SimProcess other;
  ASSERT_TRUE(other.start({"--vars", VarsFile("other.txt", "1=other server\n")}));
  StartServer("1=connected server\n");
  AddWidget<TWidget>("W", 1, other.port());
  RefreshAll();
  EXPECT_EQ(static_cast<TRecording<TWidget> *>(WidgetList.Item(0))->Shown, QStringLiteral("connected server"));
}

TEST_F(ServerAccess, AnUnknownIdIsNotFound) {
  StartServer("1=one\n");
  EXPECT_EQ(Answered(2), ErrNotFound);
  EXPECT_EQ(Answered(65535), ErrNotFound);
  EXPECT_EQ(Answered(1), QStringLiteral("one")) << "a missing variable cost the connection";
}

// Values as the server holds them; the vars file writes them with escapes, a
// push hands them over as they are.
struct ValueCase {
  int varId;
  QByteArray varsLine;
  QString value;
};
const std::vector<ValueCase> ValueCases = {
    {21, "21=tab\\there\\t", QStringLiteral("tab\there\t")},
    {22, "22=cr\\r\\nlf\\nend", QStringLiteral("cr\r\nlf\nend")},
    {23, "23=\\n", QStringLiteral("\n")},
    {24, "24=Grüße, 12 °C, 5 €, 日本", QStringLiteral("Grüße, 12 °C, 5 €, 日本")},
    {25, "25=  spaced  ", QStringLiteral("  spaced  ")},
    {26, "26=", QStringLiteral("")},
};

TEST_F(ServerAccess, ValuesArriveUnchanged) {
  QByteArray vars;
  for (const auto &c : ValueCases) vars += c.varsLine + '\n';
  StartServer(vars);
  std::vector<std::pair<QString, int>> shown;
  for (const auto &c : ValueCases) shown.push_back({QString::number(c.varId), c.varId});
  const auto widgets = AddWidgets(Sim.port(), shown);
  RefreshAll();
  for (size_t i = 0; i < ValueCases.size(); ++i)
    EXPECT_EQ(widgets[i]->Shown, ValueCases[i].value) << "variable " << ValueCases[i].varId;
}

TEST_F(ServerAccess, PushedValuesArriveUnchanged) {
  StartServer("1=one\n");
  std::vector<std::pair<QString, int>> shown;
  for (const auto &c : ValueCases) shown.push_back({QString::number(c.varId), c.varId + 100});
  const auto widgets = AddWidgets(Sim.port(), shown);
  SetVarChangeCallback(OnVarChange);
  for (size_t i = 0; i < ValueCases.size(); ++i) {
    const ValueCase &c = ValueCases[i];
    ASSERT_TRUE(PushChange(Sim.port(), c.varId + 100, c.value)); // a new variable, so always a change
    ASSERT_TRUE(waitUntil([&] { return widgets[i]->Shown == c.value; }))
        << "variable " << c.varId + 100 << " shows " << widgets[i]->Shown.toStdString();
  }
}

TEST_F(ServerAccess, AChangeReachesEveryWidgetInListOrderOnceTheTimerHandsOverTheRoutine) {
  StartServer("12=start\n13=other\n");
  const auto widgets = AddWidgets(Sim.port(), {{"A", 12}, {"B", 13}, {"C", 12}, {"D", 12}});
  RefreshAll();
  SetVarChangeCallback(nullptr); // as if some other code had taken the routine away
  ChangeLog.clear();
  for (const auto &w : WidgetList) w->Changed = false;
  RawClient witness(Sim.port());
  ASSERT_TRUE(witness.waitConnected());

  // Without the routine the change reaches the library but no widget.
  ASSERT_TRUE(PushChange(Sim.port(), 12, "before any tick"));
  ASSERT_EQ(witness.next()["method"].toString(), "VariableChanged");
  Settle();
  EXPECT_TRUE(ChangeLog.empty());
  EXPECT_EQ(widgets[0]->Shown, QStringLiteral("start"));

  CreateConnectionTimer();
  ConnectionTimer->ConnectionTick();
  ASSERT_TRUE(PushChange(Sim.port(), 12, "first"));
  ASSERT_TRUE(waitUntil([] { return ChangeLog.size() >= 4; }));
  // Handing the routine over again must not double the next change.
  ConnectionTimer->ConnectionTick();
  ConnectionTimer->ConnectionTick();
  ASSERT_TRUE(PushChange(Sim.port(), 12, "second"));
  ASSERT_TRUE(waitUntil([] { return ChangeLog.size() >= 8; }));
  Settle();

  std::vector<Delivery> expected;
  for (const QString value : {"first", "second"})
    for (const QString widget : {"A", "B", "C", "D"}) expected.push_back({widget, 12, value});
  EXPECT_EQ(ChangeLog, expected);
  EXPECT_EQ(widgets[0]->Shown, QStringLiteral("second"));
  EXPECT_EQ(widgets[2]->Shown, QStringLiteral("second"));
  EXPECT_EQ(widgets[3]->Shown, QStringLiteral("second"));
  EXPECT_EQ(widgets[1]->Shown, QStringLiteral("other"));
  EXPECT_FALSE(WidgetList.Item(1)->Changed) << "a widget showing another id took the change";
}

TEST_F(ServerAccess, AChangeWithNoWidgetsChangesNothing) {
  StartServer("12=start\n");
  SetVarChangeCallback(OnVarChange);
  ASSERT_TRUE(PushChange(Sim.port(), 12, "nobody shows this"));
  Settle();
  const auto widgets = AddWidgets(Sim.port(), {{"A", 12}});
  ASSERT_TRUE(PushChange(Sim.port(), 12, "shown"));
  ASSERT_TRUE(waitUntil([&] { return widgets[0]->Shown == QStringLiteral("shown"); }));
  EXPECT_EQ(ChangeLog, (std::vector<Delivery>{{"A", 12, "shown"}}));
}

TEST_F(ServerAccess, TheFirstTickComesAboutFrameIntervalPlus100MsAfterCreation) {
  ASSERT_EQ(FrameInterval, 50);
  StartServer("12=start\n");
  GoOffline(); // so the tick shows itself by connecting to Settings.Port
  QElapsedTimer clock;
  clock.start();
  CreateConnectionTimer();
  ASSERT_TRUE(waitUntil([] { return IsOnline() == 1; }, 3s));
  const qint64 firstTick = clock.elapsed();
  EXPECT_GE(firstTick, 130);
  EXPECT_LE(firstTick, 1500);

  const auto widgets = AddWidgets(Sim.port(), {{"A", 12}});
  ASSERT_TRUE(PushChange(Sim.port(), 12, "after the first tick"));
  EXPECT_TRUE(waitUntil([&] { return widgets[0]->Shown == QStringLiteral("after the first tick"); }))
      << "the first tick did not hand over the change routine";
}

// The server goes away and comes back on the same port, holding a value that
// changed meanwhile. One tick must reconnect, and every widget must show the
// new value once, whether or not some read saw the outage.
class ServerOutage : public ServerAccess, public ::testing::WithParamInterface<bool> {};

TEST_P(ServerOutage, OneTickReconnectsAndRefreshesEveryWidgetOnce) {
  const bool readDuringOutage = GetParam();
  StartServer("12=before\n");
  const quint16 port = Sim.port();
  const auto widgets = AddWidgets(port, {{"A", 12}, {"B", 12}, {"C", 13}});
  RefreshAll();
  CreateConnectionTimer();
  ConnectionTimer->ConnectionTick();
  ASSERT_EQ(widgets[0]->Shown, QStringLiteral("before"));
  EXPECT_EQ(widgets[0]->Refreshes, 1) << "a tick while online refreshed the widgets";

  Sim.kill();
  ASSERT_TRUE(waitUntil([] { return IsOnline() == 0; }, 3s));
  if (readDuringOutage) {
    WidgetList.Item(0)->Refresh();
    EXPECT_EQ(widgets[0]->Shown, ErrOffline);
  }
  SimProcess restarted;
  ASSERT_TRUE(restarted.start({"--vars", VarsFile("restarted.txt", "12=changed while away\n")}, port))
      << restarted.errors().toStdString();
  std::vector<int> before;
  for (const TRecorder *w : widgets) before.push_back(w->Refreshes);

  // The tick looks for the server and every widget reads again as soon as it
  // answers, not a tick later.
  ConnectionTimer->ConnectionTick();
  ASSERT_TRUE(waitUntil([&] { return widgets[0]->Refreshes > before[0]; }, 3s)) << "nothing read again";
  EXPECT_EQ(IsOnline(), 1);
  Settle();
  for (size_t i = 0; i < widgets.size(); ++i)
    EXPECT_EQ(widgets[i]->Refreshes, before[i] + 1) << "widget " << i;
  EXPECT_EQ(widgets[0]->Shown, QStringLiteral("changed while away"));
  EXPECT_EQ(widgets[1]->Shown, QStringLiteral("changed while away"));
  EXPECT_EQ(widgets[2]->Shown, ErrNotFound);

  ConnectionTimer->ConnectionTick();
  EXPECT_EQ(widgets[1]->Refreshes, before[1] + 1) << "a second tick refreshed again";

  ChangeLog.clear();
  ASSERT_TRUE(PushChange(port, 12, "pushed"));
  ASSERT_TRUE(waitUntil([] { return ChangeLog.size() >= 3; }));
  Settle();
  EXPECT_EQ(ChangeLog.size(), 3u);
  EXPECT_EQ(widgets[1]->Shown, QStringLiteral("pushed"));
}

INSTANTIATE_TEST_SUITE_P(, ServerOutage, ::testing::Values(false, true), [](const auto &info) {
  return info.param ? std::string("AReadSawIt") : std::string("NoReadSawIt");
});

// A server that takes the connection and then answers nothing holds no read
// and no tick up: the widget keeps its value until the read fails (5 s), and
// then shows the read's error; later reads are offline at once while the
// server is sought in the background. Once it answers again, the next tick
// refreshes every widget, as after any outage.
TEST_F(ServerAccess, AServerThatStopsAnsweringHoldsNothingUpAndIsFoundAgain) {
  constexpr qint64 atOnceMs = 100;
  QElapsedTimer clock;
  const auto timed = [&](const std::function<void()> &call) {
    clock.start();
    call();
    return clock.elapsed();
  };

  StartServer("1=one\n");
  const auto widgets = AddWidgets(Sim.port(), {{"A", 1}, {"B", 1}});
  RefreshAll();
  CreateConnectionTimer();
  ConnectionTimer->ConnectionTick();
  Sim.pause(); // holds its sockets, answers nothing
  EXPECT_LE(timed([] { WidgetList.Item(0)->Refresh(); }), atOnceMs);
  EXPECT_EQ(widgets[0]->Shown, QStringLiteral("one")) << "the value went before the read failed";
  ASSERT_TRUE(waitUntil([&] { return widgets[0]->Shown == ErrReading; }, 8s))
      << "the unanswered read never failed; shows " << widgets[0]->Shown.toStdString();
  EXPECT_EQ(IsOnline(), 0);
  for (int i = 0; i < 3; ++i) {
    EXPECT_LE(timed([] { WidgetList.Item(1)->Refresh(); }), atOnceMs);
    EXPECT_EQ(widgets[1]->Shown, ErrOffline);
    EXPECT_LE(timed([] { ConnectionTimer->ConnectionTick(); }), atOnceMs);
  }

  Sim.resume();
  ASSERT_TRUE(waitUntil([] { return IsOnline() == 1; }, 20s)) << "not found again in the background";
  const int before = widgets[0]->Refreshes;
  ConnectionTimer->ConnectionTick();
  EXPECT_EQ(widgets[0]->Refreshes, before + 1);
  ASSERT_TRUE(waitUntil([&] { return widgets[0]->Shown == QStringLiteral("one"); }));
  EXPECT_EQ(widgets[1]->Shown, QStringLiteral("one"));
}

#include "ServerAccessTest.moc"
