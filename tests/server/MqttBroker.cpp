/*
 * Runs the outside programs an MQTT test needs: a mosquitto broker, mosquitto_pub as its
 * publisher, and the simulator. Starting a broker writes a config file into the object's own
 * temporary folder, launches the process and polls its port until a TCP connection succeeds; the
 * port chosen there is then used for publishing, so a broker must be started first. The three
 * publishing calls differ only in arguments and input and share one helper. Failures come back as
 * return values, not as test assertions.
 */
#include "MqttBroker.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QThread>

#include <pwd.h>
#include <unistd.h>

namespace testing_support {

namespace {

// Started as root, mosquitto would become the user "mosquitto", who may not
// read the test's files; so it stays whoever we are.
QString userName() {
  // The effective user counts, as that is whose rights the broker inherits. A user id without a
  // passwd entry, as can happen in a container, gives null and falls back to "root".
  const passwd *entry = ::getpwuid(::geteuid());
  return entry ? QString::fromLocal8Bit(entry->pw_name) : QStringLiteral("root");
}

// In /usr/sbin, which a user's PATH may lack.
QString brokerProgram() {
  const QString found = QStandardPaths::findExecutable("mosquitto");
  return found.isEmpty() ? QStandardPaths::findExecutable("mosquitto", {"/usr/sbin", "/usr/local/sbin"}) : found;
}

bool acceptsConnections(quint16 port) {
  QTcpSocket probe;
  probe.connectToHost(QHostAddress::LocalHost, port);
  return probe.waitForConnected(200);
}

} // namespace

bool MqttBroker::start(const QString &extraConfig, quint16 port) {
  // A QProcess cannot be started again while it runs, and the old broker may hold the very port
  // asked for.
  stop();
  port_ = port ? port : freePort();
  const QString config = dir_.filePath("mosquitto.conf");
  QFile file(config);
  if (!file.open(QIODevice::WriteOnly))
    return false;
  file.write(QString("listener %1 127.0.0.1\npersistence false\nuser %2\nlog_type error\nlog_type warning\n")
                 .arg(port_)
                 .arg(userName())
                 .toUtf8());
  // Extra lines replace the anonymous access line, so a caller who passes some must also settle
  // who may connect.
  file.write(extraConfig.isEmpty() ? "allow_anonymous true\n" : extraConfig.toUtf8());
  file.close();
  process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process_.setStandardOutputFile(QProcess::nullDevice());
  process_.start(brokerProgram(), {"-c", config});
  if (!process_.waitForStarted(5000))
    return false;
  // A port just given up by the last broker may take a moment to be free.
  return waitUntil([&] { return process_.state() == QProcess::Running && acceptsConnections(port_); },
                   std::chrono::seconds(10));
}

void MqttBroker::stop() {
  if (process_.state() == QProcess::NotRunning)
    return;
  process_.kill();
  process_.waitForFinished(5000);
}

// Closing the write channel gives mosquitto_pub the end of input that `-s` and `-l` wait for.
bool MqttBroker::runPub(const QStringList &arguments, const QByteArray &input) {
  QProcess pub;
  pub.start("mosquitto_pub", QStringList{"-h", "127.0.0.1", "-p", QString::number(port_)} + arguments);
  if (!pub.waitForStarted(5000))
    return false;
  pub.write(input);
  pub.closeWriteChannel();
  return pub.waitForFinished(60000) && pub.exitStatus() == QProcess::NormalExit && pub.exitCode() == 0;
}

bool MqttBroker::publish(const QString &topic, const QByteArray &payload, bool retain) {
  // With `-s` the whole input becomes one message, so a payload may contain newlines.
  QStringList arguments{"-t", topic, "-s"};
  if (retain)
    arguments << "-r";
  return runPub(arguments, payload);
}

bool MqttBroker::publishFile(const QString &topic, const QString &path) {
  return runPub({"-t", topic, "-f", path});
}

bool MqttBroker::publishLines(const QString &topic, const QByteArrayList &lines) {
  // {"a", "b"} is sent as "a\nb\n", two messages; an element with a newline inside would be split.
  return runPub({"-t", topic, "-l"}, lines.join('\n') + '\n');
}

SimRun::~SimRun() {
  process_.kill();
  process_.waitForFinished(5000);
}

bool SimRun::start(const QStringList &arguments) {
  process_.start(simBinary(), QStringList{"--port", "0"} + arguments);
  port_ = waitForListening(process_);
  return port_ != 0;
}

QString SimRun::errors() {
  // Reading drains the process's buffer, so the text is collected here and repeated calls still
  // return all of it.
  errors_ += QString::fromUtf8(process_.readAllStandardError());
  return errors_;
}

qint64 SimRun::memoryKb(const char *field) const {
  QFile status(QString("/proc/%1/status").arg(pid()));
  if (!status.open(QIODevice::ReadOnly))
    return -1;
  // For "VmHWM:    1234 kB" the part after the colon is trimmed to "1234 kB", and its first word
  // gives 1234. The colon in the comparison keeps a shorter name from matching a longer field.
  for (const QByteArray &line : status.readAll().split('\n'))
    if (line.startsWith(QByteArray(field) + ':'))
      return line.mid(line.indexOf(':') + 1).trimmed().split(' ').constFirst().toLongLong();
  return -1;
}

QString readValue(quint16 port, int id) {
  RawClient client(port);
  if (!client.waitConnected())
    return "(no connection)";
  client.send(rpcRequest(1, "ReadString", {{"id", id}}));
  // Messages without an id are pushes and are passed over; the ten seconds start anew after each
  // one.
  for (;;) {
    const QJsonObject reply = client.next(std::chrono::seconds(10));
    if (reply.isEmpty())
      return "(no answer)";
    if (reply.contains("id"))
      return reply.contains("result") ? reply.value("result").toString() : "(none)";
  }
}

} // namespace testing_support
