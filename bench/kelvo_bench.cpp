// Round-trip figures for the client library against a real orvotron-sim:
//  - one read as the program makes it (IsOnline, VariableExists, ReadString);
//  - one SetValue from another connection until the routine handed to
//    SetVarChangeCallback has run on the main thread.
// Each runs with 1, 10 and 100 clients connected (the measured one plus idle
// ones that receive every change too). Median and 99th percentile of single
// operations are reported as the counters p50_us and p99_us.
//
// Usage: kelvo_bench [google benchmark flags]; orvotron-sim is looked for in
// $ORVO_BIN, else next to this executable.

#include "kelvo/KelvoClient.h"
#include "kelvo/kelvo.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int ReadVar = 1;
constexpr int ChangeVar = 2;
quint16 serverPort = 0;
std::vector<std::unique_ptr<kelvo::KelvoClient>> idleClients;
int changesSeen = 0;

void onChange(int, int, int, const char *) { ++changesSeen; }

bool startServer(QProcess &server, const QString &varsFile) {
  QString folder = qEnvironmentVariable("ORVO_BIN");
  if (folder.isEmpty())
    folder = QCoreApplication::applicationDirPath();
  server.start(folder + "/orvotron-sim", {"--port", "0", "--vars", varsFile});
  if (!server.waitForStarted(5000) || !server.waitForReadyRead(5000))
    return false;
  const QByteArray line = server.readLine().trimmed();
  serverPort = quint16(line.mid(line.lastIndexOf(':') + 1).toUInt());
  return serverPort != 0;
}

// Keeps `total - 1` idle connections besides the measured one.
void connectIdleClients(int total) {
  idleClients.resize(std::max(0, total - 1));
  for (auto &client : idleClients) {
    if (!client)
      client = std::make_unique<kelvo::KelvoClient>();
    client->connectTo("127.0.0.1", serverPort);
  }
}

void reportPercentiles(benchmark::State &state, std::vector<double> &micros) {
  std::sort(micros.begin(), micros.end());
  const auto at = [&](double q) { return micros[size_t(q * double(micros.size() - 1))]; };
  state.counters["p50_us"] = at(0.50);
  state.counters["p99_us"] = at(0.99);
}

void ReadAsTheProgramDoes(benchmark::State &state) {
  connectIdleClients(int(state.range(0)));
  Connect("127.0.0.1", serverPort);
  std::vector<double> micros;
  QElapsedTimer clock;
  for (auto _ : state) {
    clock.start();
    if (!IsOnline())
      Connect("127.0.0.1", serverPort);
    const char *text = IsOnline() && VariableExists(ReadVar) == 1 ? ReadString(ReadVar) : nullptr;
    micros.push_back(double(clock.nsecsElapsed()) / 1000);
    if (!text) {
      state.SkipWithError("read failed");
      break;
    }
    benchmark::DoNotOptimize(text);
  }
  if (!micros.empty())
    reportPercentiles(state, micros);
}

void SetValueUntilCallback(benchmark::State &state) {
  connectIdleClients(int(state.range(0)));
  Connect("127.0.0.1", serverPort);
  SetVarChangeCallback(onChange);
  kelvo::KelvoClient writer;
  writer.connectTo("127.0.0.1", serverPort);
  std::vector<double> micros;
  QElapsedTimer clock;
  int counter = 0;
  for (auto _ : state) {
    const int before = changesSeen;
    clock.start();
    if (!writer.setValue(ChangeVar, QByteArray::number(++counter))) {
      state.SkipWithError("SetValue failed");
      break;
    }
    while (changesSeen == before && clock.elapsed() < 2000)
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    micros.push_back(double(clock.nsecsElapsed()) / 1000);
  }
  SetVarChangeCallback(nullptr);
  QCoreApplication::processEvents(); // let the idle clients' queues drain
  if (!micros.empty())
    reportPercentiles(state, micros);
}

BENCHMARK(ReadAsTheProgramDoes)->Arg(1)->Arg(10)->Arg(100)->Iterations(3000)->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(SetValueUntilCallback)->Arg(1)->Arg(10)->Arg(100)->Iterations(1000)->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir folder;
  const QString vars = folder.filePath("vars.txt");
  QFile file(vars);
  file.open(QIODevice::WriteOnly);
  file.write("1=21.5 °C\n2=0\n");
  file.close();
  QProcess server;
  if (!startServer(server, vars)) {
    std::fprintf(stderr, "kelvo_bench: cannot start orvotron-sim\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  idleClients.clear();
  server.kill();
  server.waitForFinished();
  return 0;
}
