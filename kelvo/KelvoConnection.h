#pragma once
// The worker-thread side of the client: owns the WebSocket, matches answers to
// the calls waiting for them and to the reads asked for, and hands
// notifications on. Every method runs on the worker thread; the calling side
// reaches it only through queued calls.

#include "kelvo/SharedState.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <map>
#include <memory>

namespace kelvo {

class WebSocketClient;

class KelvoConnection : public QObject {
  Q_OBJECT
public:
  // Seeking a server that stopped answering: the first try comes after
  // FirstSeekDelay, each further one after twice the delay before, up to
  // MaxSeekDelay. A try that has not got its answer after SeekTryTimeout fails.
  static constexpr std::chrono::milliseconds FirstSeekDelay{2000};
  static constexpr std::chrono::milliseconds MaxSeekDelay{60000};
  static constexpr std::chrono::milliseconds SeekTryTimeout{5000};
  // A read asked for fails once it has waited this long and the server has
  // answered nothing else meanwhile either; the server then counts as lost.
  // Nobody waits on a read, so it may take much longer than a blocking call;
  // a server that answers one request after another, slowly, is still
  // answering; but one that answers nothing must not go unnoticed.
  static constexpr std::chrono::milliseconds ReadTimeout{5000};

  explicit KelvoConnection(std::shared_ptr<SharedState> state);

  void open(const QUrl &url, std::shared_ptr<PendingCall> call);
  void send(const QString &method, const QJsonObject &params, std::shared_ptr<PendingCall> call);
  // Sends a read of the variable unless one is out already, which then
  // answers for both. The answer is queued for the main thread, unless the
  // server pushed a change of the variable before it: that change is newer.
  void requestRead(int varId);
  // Drops the connection and tries the address again in the background, with
  // back-off, until a connection is made there and answers a call; then the
  // client is online again.
  void seek(const QUrl &url, bool firstTryNow = false);
  // While seeking, and between tries: the next try at once.
  void seekNow();
  // Stops seeking and drops the connection.
  void abandon();

private:
  void openSocket(const QUrl &url);
  // Forgets the socket and fails whatever still waits on it.
  void drop();
  void onLost();
  void onConnected();
  void onText(const QString &text);
  void onResponse(const Json &message);
  void onNotification(const Json &message);
  struct Read {
    int varId;
    bool superseded; // a change of the variable came after the read went out
    std::chrono::steady_clock::time_point sent;
  };
  void answerRead(qint64 requestId, const Json &message);
  void failReads();
  void checkReads();
  void trySeeking();
  void seekFailed();
  void seekAnswered();
  void stopSeeking();
  bool seeking() const { return seekUrl_.isValid(); }

  std::shared_ptr<SharedState> state_;
  WebSocketClient *socket_ = nullptr;
  bool connected_ = false;
  std::shared_ptr<PendingCall> opening_;
  QHash<qint64, std::shared_ptr<PendingCall>> waiting_;
  qint64 nextId_ = 1;
  QUrl url_; // where the connection is, or is sought

  std::map<qint64, Read> reads_; // by request id, so the oldest comes first
  QHash<int, qint64> readOf_;    // variable -> the read out for it, unless superseded
  QTimer readTimer_;             // until the oldest read out fails
  std::chrono::steady_clock::time_point lastAnswer_; // of any request

  QUrl seekUrl_;
  std::chrono::milliseconds seekDelay_{FirstSeekDelay};
  qint64 probeId_ = 0;
  QTimer seekTimer_;    // until the next try
  QTimer seekTryTimer_; // until the running try fails
};

} // namespace kelvo
