#pragma once
// Helpers for tests that talk to a real orvotron-sim process on loopback.

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QStringList>
#include <QWebSocket>

#include <chrono>
#include <functional>

namespace testing_support {

// Path of the server executable: $ORVO_BIN/orvotron-sim, else the one built
// alongside the tests.
QString simBinary();

// A port nothing listens on right now.
quint16 freePort();

// Runs the event loop until `done` holds or `timeout` passes; returns `done()`.
bool waitUntil(const std::function<bool()> &done,
               std::chrono::milliseconds timeout = std::chrono::seconds(5));

// Writes `content` to a file in a fresh temporary folder and returns its path.
QString writeTempFile(const QString &name, const QByteArray &content);

// Like writeTempFile, readable and writable by its owner alone.
QString writePrivateFile(const QString &name, const QByteArray &content);

// How a run of orvotron-sim that ends by itself ended: its exit code (-1 when
// it did not end within `ms`, and was killed) and its standard error.
struct SimOutcome {
  int exitCode;
  QString errors;
};
SimOutcome runSim(const QStringList &arguments, int ms = 15000);

// A JSON-RPC request as one compact line.
QString rpcRequest(int id, const QString &method, const QJsonObject &params);

// Waits for the "listening on ADDRESS:PORT" line that a started server
// prints first; its port, or 0 when it printed something else or ended.
quint16 waitForListening(QProcess &process);

class SimProcess {
public:
  SimProcess() = default;
  ~SimProcess();
  SimProcess(const SimProcess &) = delete;
  SimProcess &operator=(const SimProcess &) = delete;

  // Starts the server on `port` (0: any) and waits for its "listening on" line.
  // Another program that prints the same line may stand in for orvotron-sim.
  bool start(const QStringList &arguments = {}, quint16 port = 0, const QString &program = simBinary());
  quint16 port() const { return port_; }
  void kill();
  void pause();  // SIGSTOP: the process holds its sockets but answers nothing
  void resume(); // SIGCONT
  QString errors() { return QString::fromUtf8(process_.readAllStandardError()); }

private:
  QProcess process_;
  quint16 port_ = 0;
};

// A bare WebSocket client for looking at the server's raw messages.
class RawClient {
public:
  explicit RawClient(quint16 port);
  bool isConnected() const { return socket_.state() == QAbstractSocket::ConnectedState; }
  bool waitConnected();
  void send(const QString &text) { socket_.sendTextMessage(text); }
  // The next message not taken yet, or an empty object after the timeout.
  QJsonObject next(std::chrono::milliseconds timeout = std::chrono::seconds(3));
  // Waits for the server to close the connection.
  bool waitClosed(std::chrono::milliseconds timeout = std::chrono::seconds(3));
  QWebSocket &socket() { return socket_; }
  const QList<QJsonObject> &received() const { return received_; }

private:
  QWebSocket socket_;
  QList<QJsonObject> received_;
  qsizetype taken_ = 0;
};

} // namespace testing_support
