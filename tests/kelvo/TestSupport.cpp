/*
 * Starts simulator processes and raw clients for tests and turns what they do later into plain
 * return values. In-process waiting goes through waitUntil, which runs the Qt event loop, so
 * socket signals arrive while a test waits. SimProcess::start launches the server and has
 * waitForListening read the port from its first line; clients then connect to that port. RawClient
 * gathers incoming messages in a list as their signals come, and next() hands them out in order.
 */
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>

namespace testing_support {

QString simBinary() {
  const QString folder = qEnvironmentVariable("ORVO_BIN");
  return folder.isEmpty() ? QStringLiteral(ORVO_SIM_PATH) : folder + "/orvotron-sim";
}

quint16 freePort() {
  // Port 0 lets the system choose. The probe stops listening when it goes out of scope, so the
  // number is free again for the caller.
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  return probe.serverPort();
}

bool waitUntil(const std::function<bool()> &done, std::chrono::milliseconds timeout) {
  QElapsedTimer clock;
  clock.start();
  // The condition is looked at before the clock, so one that already holds succeeds without
  // running any events.
  while (!done()) {
    if (clock.elapsed() > timeout.count())
      return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Keeps the loop from spinning when no events are pending.
    QThread::msleep(1);
  }
  return true;
}

QString writePrivateFile(const QString &name, const QByteArray &content) {
  const QString path = writeTempFile(name, content);
  QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  return path;
}

SimOutcome runSim(const QStringList &arguments, int ms) {
  QProcess process;
  process.start(simBinary(), arguments);
  if (!process.waitForFinished(ms)) {
    process.kill();
    // Lets the killed process end before its QProcess is destroyed.
    process.waitForFinished();
    return {-1, "did not finish"};
  }
  return {process.exitCode(), QString::fromUtf8(process.readAllStandardError())};
}

QString rpcRequest(int id, const QString &method, const QJsonObject &params) {
  const QJsonObject message{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}};
  return QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact));
}

QString writeTempFile(const QString &name, const QByteArray &content) {
  static QTemporaryDir folder; // lives until the test binary ends
  // QFile creates no folders, so for "large/first.xml" the folder "large" has to be made first.
  QDir(folder.path()).mkpath(QFileInfo(name).path());
  const QString path = folder.filePath(name);
  QFile file(path);
  file.open(QIODevice::WriteOnly);
  file.write(content);
  return path;
}

SimProcess::~SimProcess() { kill(); }

quint16 waitForListening(QProcess &process) {
  if (!process.waitForStarted(5000))
    return 0;
  QByteArray output;
  QElapsedTimer clock;
  clock.start();
  // The line may come in several pieces. Each wait lasts 200 ms at most, so the limit of 10 s is
  // looked at again in between.
  while (!output.contains('\n') && clock.elapsed() < 10000) {
    if (!process.waitForReadyRead(200) && process.state() != QProcess::Running)
      return 0;
    output += process.readAllStandardOutput();
  }
  const QByteArray line = output.left(output.indexOf('\n'));
  if (!line.startsWith("listening on "))
    return 0;
  // Taking the last colon leaves those inside an IPv6 address alone. Text that is no number gives
  // 0, the same as a failure.
  return quint16(line.mid(line.lastIndexOf(':') + 1).toUInt());
}

bool SimProcess::start(const QStringList &arguments, quint16 port, const QString &program) {
  process_.start(program, QStringList{"--port", QString::number(port)} + arguments);
  port_ = waitForListening(process_);
  return port_ != 0;
}

void SimProcess::kill() {
  if (process_.state() == QProcess::NotRunning)
    return;
  resume(); // a stopped process would not die until continued on some systems
  process_.kill();
  process_.waitForFinished(5000);
}

void SimProcess::pause() { ::kill(pid_t(process_.processId()), SIGSTOP); }
void SimProcess::resume() { ::kill(pid_t(process_.processId()), SIGCONT); }

RawClient::RawClient(quint16 port) {
  // Each message in one frame, as the server and the library send theirs:
  // Qt 6.4 refuses a text message whose frames split a UTF-8 character.
  socket_.setOutgoingFrameSize(QWebSocket::maxOutgoingFrameSize());
  QObject::connect(&socket_, &QWebSocket::textMessageReceived, [this](const QString &text) {
    // Text that is not a JSON object is kept as an empty one, which next() returns just as it does
    // after a timeout.
    received_ << QJsonDocument::fromJson(text.toUtf8()).object();
  });
  socket_.open(QUrl(QString("ws://127.0.0.1:%1/").arg(port)));
}

bool RawClient::waitConnected() {
  return waitUntil([this] { return isConnected(); });
}

QJsonObject RawClient::next(std::chrono::milliseconds timeout) {
  if (!waitUntil([this] { return received_.size() > taken_; }, timeout))
    return {};
  // Only the index moves on, so received() still holds the messages already taken.
  return received_[taken_++];
}

bool RawClient::waitClosed(std::chrono::milliseconds timeout) {
  // A connection that never came about counts as closed too.
  return waitUntil([this] { return socket_.state() == QAbstractSocket::UnconnectedState; }, timeout);
}

} // namespace testing_support
