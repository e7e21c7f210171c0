#pragma once
// A real mosquitto broker on a free loopback port with a config file of its
// own, mosquitto_pub to publish to it, and orvotron-sim run beside it with
// its process id and standard error at hand.

#include <QByteArrayList>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

namespace testing_support {

class MqttBroker {
public:
  MqttBroker() = default;
  ~MqttBroker() { stop(); }
  MqttBroker(const MqttBroker &) = delete;
  MqttBroker &operator=(const MqttBroker &) = delete;

  // Starts the broker with `extraConfig` lines, on `port` (0: a free one), and
  // waits until it takes connections.
  bool start(const QString &extraConfig = QString(), quint16 port = 0);
  void stop();
  quint16 port() const { return port_; }
  QString url() const { return QString("mqtt://127.0.0.1:%1").arg(port_); }
  QString folder() const { return dir_.path(); }

  // mosquitto_pub, waited for; true when it succeeded.
  bool publish(const QString &topic, const QByteArray &payload, bool retain = false);
  bool publishFile(const QString &topic, const QString &path);
  // One message per line (`mosquitto_pub -l`), all over one connection.
  bool publishLines(const QString &topic, const QByteArrayList &lines);

private:
  bool runPub(const QStringList &arguments, const QByteArray &input = QByteArray());

  QTemporaryDir dir_;
  QProcess process_;
  quint16 port_ = 0;
};

// orvotron-sim as a process of this test.
class SimRun {
public:
  ~SimRun();
  // Starts it with `--port 0` and `arguments`; waits for "listening on".
  bool start(const QStringList &arguments);
  quint16 port() const { return port_; }
  qint64 pid() const { return process_.processId(); }
  // All standard error so far.
  QString errors();
  // kB from /proc/PID/status, e.g. "VmHWM"; -1 if not found.
  qint64 memoryKb(const char *field) const;

private:
  QProcess process_;
  QString errors_;
  quint16 port_ = 0;
};

// The value of variable `id` as a new client reads it; "(none)" for an error
// answer, "(no answer)" when there is none.
QString readValue(quint16 port, int id);

} // namespace testing_support
