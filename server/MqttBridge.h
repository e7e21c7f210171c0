#pragma once
// Sets variables from the messages of an MQTT broker, as the map file says.
// libmosquitto's network loop runs on a thread of its own; each map line
// keeps only its latest payload until the Qt thread takes it, and one queued
// wake-up at a time is posted for all of them, so a flood of messages costs
// at most one payload per line, however fast it comes.

#include "server/SecretFile.h"
#include "server/TopicMap.h"

#include <QElapsedTimer>
#include <QHash>
#include <QMap>
#include <QObject>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

struct mosquitto;
struct mosquitto_message;

struct BrokerAddress {
  QString host;
  int port = 1883;
  bool tls = false;
  QString text() const;
};

// mqtt://HOST[:PORT] or mqtts://HOST[:PORT]; nothing else.
std::optional<BrokerAddress> parseBrokerUrl(const QString &url, QString &error);

class MqttBridge : public QObject {
  Q_OBJECT
public:
  // Larger payloads are dropped: no value may be longer.
  static constexpr qsizetype MaxPayload = 16 * 1024 * 1024;

  struct Settings {
    BrokerAddress broker;
    QString mapFile; // for the messages
    QList<MapLine> lines;
    std::optional<Credentials> credentials;
  };
  // Gives a variable a value; false when the store has no room for it.
  using Setter = std::function<bool(int id, const QString &value)>;

  MqttBridge(Settings settings, Setter setter, QObject *parent = nullptr);
  ~MqttBridge() override;

  // Starts connecting, and keeps trying until it is destroyed; an error only
  // for what no retry can mend (TLS set-up).
  std::optional<QString> start();

private:
  static void onConnect(mosquitto *client, void *self, int code);
  static void onDisconnect(mosquitto *client, void *self, int code);
  static void onMessage(mosquitto *client, void *self, const mosquitto_message *message);
  void runNetwork();
  bool stopping();
  // A line's latest value, or why the payload gave none.
  struct Pending {
    std::optional<QString> value;
    QString why;
  };
  void take(const char *topic, const QByteArray &payload);
  void deliver();
  // Prints `message` unless it is the last one printed: a broker that keeps
  // refusing is named once, not at every retry.
  void report(const QString &message);
  // Whether a complaint about map line `index` may be printed now.
  bool mayComplain(int index);
  QString where(int index) const;

  Settings settings_;
  Setter setter_;
  QList<QByteArray> filters_; // UTF-8 of each line's topic, for the network thread
  mosquitto *client_ = nullptr;
  std::thread network_;

  std::mutex mutex_; // guards what follows
  std::condition_variable stopped_;
  bool stopping_ = false;
  bool connected_ = false; // since the loop last started
  QMap<int, Pending> pending_; // by index of the map line
  bool wakePosted_ = false;
  QString lastReport_;
  QElapsedTimer lastOversize_;
  QHash<int, QElapsedTimer> lastComplaint_;
};
