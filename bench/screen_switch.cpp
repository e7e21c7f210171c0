// screen_switch_bench: how fast the home's variables switch the screen, as
// the user sees it. The screensaver from $ORVO_BIN (default build/bin) runs
// full screen on a private Xvfb display with ScreenVar set, orvotron-sim
// serves the variable and bridges an MQTT topic (a real mosquitto) to it.
// Prints, median and worst of ROUNDS: the time from a SetValue sent (over an
// open connection) and from an MQTT publish (mosquitto_pub started) to the
// screen black, and to the dashboard back; then the program's CPU over
// SECONDS with the screen on and with it off.
//   screen_switch_bench [ROUNDS] [SECONDS]     (default 10 60)

#include "MqttBroker.h"
#include "TestSupport.h"
#include "XDisplay.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <functional>

using namespace testing_support;

namespace {

constexpr quint32 Top = 0x1D2941; // the gradient's top row
constexpr int Variable = 7;

bool WaitForPixel(const TXDisplay &display, const std::function<bool(quint32)> &wanted, QElapsedTimer &since,
                  qint64 &ms) {
  while (since.elapsed() < 10000) {
    if (wanted(display.Pixel(960, 0))) {
      ms = since.elapsed();
      return true;
    }
    QThread::usleep(500);
  }
  return false;
}

qint64 CpuNs(qint64 pid) {
  qint64 total = 0;
  for (const QString &task : QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile stat(QStringLiteral("/proc/%1/task/%2/schedstat").arg(pid).arg(task));
    if (stat.open(QIODevice::ReadOnly)) total += stat.readAll().split(' ').value(0).toLongLong();
  }
  return total;
}

QString Summary(QList<qint64> values) {
  if (values.isEmpty()) return QStringLiteral("-");
  std::sort(values.begin(), values.end());
  const double median = values.size() % 2 ? values[values.size() / 2]
                                          : (values[values.size() / 2 - 1] + values[values.size() / 2]) / 2.0;
  return QStringLiteral("median %1 ms, worst %2 ms").arg(median).arg(values.last());
}

struct TRounds {
  QList<qint64> Off, On;
};

// One way of switching, ROUNDS times off and on.
TRounds Measure(const TXDisplay &display, int rounds, const std::function<void(const char *)> &set) {
  TRounds result;
  const auto black = [](quint32 p) { return p == 0; };
  const auto shown = [](quint32 p) { return p == Top; };
  for (int i = 0; i < rounds; ++i) {
    qint64 ms = 0;
    QElapsedTimer since;
    since.start();
    set("0");
    if (WaitForPixel(display, black, since, ms)) result.Off << ms;
    QThread::msleep(300);
    since.start();
    set("1");
    if (WaitForPixel(display, shown, since, ms)) result.On << ms;
    QThread::msleep(300);
  }
  return result;
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const int rounds = argc > 1 ? atoi(argv[1]) : 10;
  const int seconds = argc > 2 ? atoi(argv[2]) : 60;
  TXDisplay display;
  MqttBroker broker;
  if (!display.IsUp() || !broker.start()) {
    std::fprintf(stderr, "no Xvfb or no mosquitto\n");
    return 1;
  }
  const QString vars = writeTempFile(QStringLiteral("switch/vars.txt"), "7=1\n");
  const QString map = writeTempFile(QStringLiteral("switch/map.txt"), "7=home/hall/motion\n");
  SimProcess sim;
  if (!sim.start({QStringLiteral("--vars"), vars, QStringLiteral("--mqtt"), broker.url(), QStringLiteral("--map"), map})) {
    std::fprintf(stderr, "orvotron-sim did not start\n");
    return 1;
  }
  const QString settings =
      QStringLiteral("[Settings]\nServer=127.0.0.1\nPort=%1\nScreenVar=%2\n"
                     "[Widget01]\nTyp=Clock\nShowSeconds=1\nOffsetX=60\nTop=40\n"
                     "[Widget02]\nTyp=Text\nReadTextFromVariable=0\nReadStaticText=1\nStaticText=Hall\n"
                     "Color=#FF8000\nFontsize=40\nLeft=100\nTop=300\n")
          .arg(sim.port())
          .arg(Variable);
  display.Run("xdotool", {"mousemove", "600", "600"});
  TSaverRun saver(display, settings);
  saver.Start({"/S"});
  qint64 ms = 0;
  QElapsedTimer since;
  since.start();
  if (!saver.WaitForWindow("ScreenForm", 15000) ||
      !WaitForPixel(display, [](quint32 p) { return p == Top; }, since, ms)) {
    std::fprintf(stderr, "no dashboard\n");
    return 1;
  }
  RawClient client(sim.port());
  if (!client.waitConnected()) return 1;
  int id = 0;
  const TRounds rpc = Measure(display, rounds, [&](const char *value) {
    client.send(rpcRequest(++id, QStringLiteral("SetValue"),
                           {{QStringLiteral("id"), Variable}, {QStringLiteral("value"), QString::fromLatin1(value)}}));
    client.socket().flush();
  });
  const TRounds mqtt = Measure(display, rounds, [&](const char *value) {
    broker.publish(QStringLiteral("home/hall/motion"), value);
  });
  std::printf("SetValue to black:    %s\n", qPrintable(Summary(rpc.Off)));
  std::printf("SetValue to shown:    %s\n", qPrintable(Summary(rpc.On)));
  std::printf("MQTT publish to black: %s\n", qPrintable(Summary(mqtt.Off)));
  std::printf("MQTT publish to shown: %s\n", qPrintable(Summary(mqtt.On)));
  const qint64 pid = saver.Proc().processId();
  for (const char *state : {"1", "0"}) {
    broker.publish(QStringLiteral("home/hall/motion"), state);
    QThread::sleep(3);
    const qint64 before = CpuNs(pid);
    QThread::sleep(seconds);
    const double percent = 100.0 * double(CpuNs(pid) - before) / 1e9 / seconds;
    std::printf("program CPU over %d s, screen %s: %.3f %%\n", seconds, *state == '1' ? "on " : "off", percent);
  }
  std::fflush(stdout);
  display.Run("xdotool", {"mousemove", "640", "640"});
  saver.WaitForExit(3000);
  return 0;
}
