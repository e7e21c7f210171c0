// Latency of the MQTT bridge, as the screensaver sees it: from a publish on a
// real mosquitto broker through orvotron-sim to the change routine that
// libkelvo calls (SetVarChangeCallback). With 1 and with 100 mapped topics,
// each changing 10 times a second; prints p50 and p99 in milliseconds.
//
// Usage: mqtt_latency [seconds per run, default 20]; orvotron-sim is looked
// for in $ORVO_BIN, else next to this executable.

#include "MqttBroker.h"
#include "TestSupport.h"
#include "kelvo/kelvo.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QTimer>

#include <mosquitto.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace testing_support;

namespace {

constexpr int MostTopics = 100;
constexpr int PeriodMs = 100; // 10 changes a second per topic

QElapsedTimer clock_;
QHash<QByteArray, qint64> sentAt; // "id:value" -> ns since start
std::vector<double> latencies;     // ms

QByteArray key(int id, const QByteArray &value) { return QByteArray::number(id) + ':' + value; }

void onChange(int id, int, int, const char *value) {
  const auto it = sentAt.constFind(key(id, value));
  if (it == sentAt.cend())
    return;
  latencies.push_back(double(clock_.nsecsElapsed() - *it) / 1e6);
  sentAt.erase(it);
}

double percentile(std::vector<double> values, double q) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[size_t(q * double(values.size() - 1))];
}

void measure(mosquitto *publisher, int topics, int seconds) {
  latencies.clear();
  sentAt.clear();
  int sequence = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    ++sequence;
    for (int id = 1; id <= topics; ++id) {
      const QByteArray value = QByteArray::number(sequence);
      sentAt.insert(key(id, value), clock_.nsecsElapsed());
      mosquitto_publish(publisher, nullptr, ("bench/" + QByteArray::number(id)).constData(), int(value.size()),
                        value.constData(), 0, false);
    }
  });
  ticker.start(PeriodMs);
  waitUntil([] { return false; }, std::chrono::seconds(seconds));
  ticker.stop();
  waitUntil([] { return false; }, std::chrono::seconds(1)); // the last ones arrive
  const qint64 sent = qint64(sequence) * topics;
  std::printf("%3d topic(s) x 10/s: %6zu of %6lld changes seen, p50 %6.2f ms, p99 %6.2f ms\n", topics,
              latencies.size(), sent, percentile(latencies, 0.50), percentile(latencies, 0.99));
  std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  if (qEnvironmentVariableIsEmpty("ORVO_BIN"))
    qputenv("ORVO_BIN", QCoreApplication::applicationDirPath().toUtf8());
  const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 20;
  MqttBroker broker;
  if (!broker.start()) {
    std::fprintf(stderr, "mqtt_latency: cannot start mosquitto\n");
    return 1;
  }
  QByteArray map;
  for (int id = 1; id <= MostTopics; ++id)
    map += QByteArray::number(id) + "=bench/" + QByteArray::number(id) + "\n";
  SimRun sim;
  if (!sim.start({"--mqtt", broker.url(), "--map", writeTempFile("bench/map.txt", map)}) ||
      !waitUntil([&] { return sim.errors().contains("connected to"); }, std::chrono::seconds(10))) {
    std::fprintf(stderr, "mqtt_latency: orvotron-sim did not connect: %s\n", qPrintable(sim.errors()));
    return 1;
  }
  mosquitto_lib_init();
  mosquitto *publisher = mosquitto_new(nullptr, true, nullptr);
  if (mosquitto_connect(publisher, "127.0.0.1", broker.port(), 30) != MOSQ_ERR_SUCCESS ||
      mosquitto_loop_start(publisher) != MOSQ_ERR_SUCCESS) {
    std::fprintf(stderr, "mqtt_latency: the publisher cannot connect\n");
    return 1;
  }
  Connect("127.0.0.1", sim.port());
  SetVarChangeCallback(onChange);
  clock_.start();
  for (int topics : {1, MostTopics})
    measure(publisher, topics, seconds);
  SetVarChangeCallback(nullptr);
  mosquitto_disconnect(publisher);
  mosquitto_loop_stop(publisher, false);
  mosquitto_destroy(publisher);
  mosquitto_lib_cleanup();
  return 0;
}
