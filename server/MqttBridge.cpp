/*
 * Carries broker messages to the setter across two threads. start() prepares the client and
 * launches the network thread, where runNetwork() connects and the callbacks run; onConnect()
 * subscribes, and onMessage() passes payloads to take(), which stores results in pending_. A
 * queued deliver() then empties pending_ on the Qt thread and calls the setter. The state that
 * both threads change is held under mutex_, while settings_ and filters_ stay unchanged once the
 * thread runs and are read without it.
 */
#include "server/MqttBridge.h"

#include <QUrl>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <mosquitto.h>

namespace {

constexpr int KeepAliveSeconds = 30;
constexpr int FirstRetrySeconds = 1;
constexpr int LastRetrySeconds = 60;
// A line whose messages do not fit is named at most this often.
constexpr qint64 ComplaintIntervalMs = 60 * 1000;
// Repeats FirstRetrySeconds and LastRetrySeconds in words, so a change to either must be made here
// as well.
const QString Retrying = QStringLiteral("; retrying, waiting 1 s at first and up to 60 s");
// Where mqtts:// looks for the authorities it trusts.
constexpr const char *SystemCertificates = "/etc/ssl/certs";

void printLine(const QString &message) {
  std::fprintf(stderr, "orvotron-sim: mqtt: %s\n", qPrintable(message));
  std::fflush(stderr);
}

// Why a connection could not be made or was lost, with `error` the errno of
// the network thread at the time.
QString connectionProblem(const BrokerAddress &broker, int code, int error) {
  const QString name = broker.text();
  if (code == MOSQ_ERR_EAI)
    return QString("cannot reach %1: unknown host %2").arg(name, broker.host);
  // `error` means something only with MOSQ_ERR_ERRNO. This case has to come before the general one
  // below, which would otherwise take it.
  if (code == MOSQ_ERR_ERRNO && error == ECONNREFUSED)
    return QString("cannot reach %1: connection refused").arg(name);
  if (code == MOSQ_ERR_ERRNO)
    return QString("cannot reach %1: %2").arg(name, QString::fromLocal8Bit(std::strerror(error)));
  if (code == MOSQ_ERR_CONN_LOST || code == MOSQ_ERR_KEEPALIVE)
    return QString("lost the connection to %1").arg(name);
  if (code == MOSQ_ERR_TLS)
    return QString("TLS with %1 failed: is its certificate valid for %2 and signed by an authority in %3?")
        .arg(name, broker.host, SystemCertificates);
  return QString("%1: %2").arg(name, QString::fromUtf8(mosquitto_strerror(code)));
}

QString refusal(const BrokerAddress &broker, int code) {
  if (code == 4) // MQTT 3.1.1: bad user name or password
    return QString("%1 refused the user name or password").arg(broker.text());
  if (code == 5)
    return QString("%1 refused: not authorised (a wrong user name or password, or none given?)").arg(broker.text());
  return QString("%1 refused the connection: %2").arg(broker.text(), QString::fromUtf8(mosquitto_connack_string(code)));
}

} // namespace

QString BrokerAddress::text() const {
  return QString("%1://%2:%3").arg(tls ? "mqtts" : "mqtt", host.contains(':') ? "[" + host + "]" : host).arg(port);
}

std::optional<BrokerAddress> parseBrokerUrl(const QString &text, QString &error) {
  const QUrl url(text, QUrl::StrictMode);
  BrokerAddress broker;
  broker.tls = url.scheme() == QLatin1String("mqtts");
  if (!url.isValid() || (url.scheme() != QLatin1String("mqtt") && !broker.tls) || url.host().isEmpty() ||
      !(url.path().isEmpty() || url.path() == QLatin1String("/")) || url.hasQuery() || url.hasFragment()) {
    // User info is removed so that a password typed into a malformed address is not printed with
    // the error.
    error = QString("not a broker address: %1 (expected mqtt://HOST[:PORT] or mqtts://HOST[:PORT])")
                .arg(url.toDisplayString(QUrl::RemoveUserInfo));
    return std::nullopt;
  }
  if (!url.userInfo().isEmpty()) {
    error = "no user name or password in the broker address: put them in a file for --mqtt-credentials";
    return std::nullopt;
  }
  broker.host = url.host();
  broker.port = url.port(broker.tls ? 8883 : 1883);
  return broker;
}

MqttBridge::MqttBridge(Settings settings, Setter setter, QObject *parent)
    : QObject(parent), settings_(std::move(settings)), setter_(std::move(setter)) {
  // Filter i belongs to map line i. take() uses one index for both lists, so their order must stay
  // the same.
  for (const MapLine &line : settings_.lines)
    filters_ << line.topic.toUtf8();
  mosquitto_lib_init();
}

MqttBridge::~MqttBridge() {
  // client_ is null if start() was never called or could not make a client; there is no thread to
  // end then.
  if (client_) {
    {
      // Set under the mutex so that runNetwork() cannot test stopping_, miss the notification and
      // then sleep through its whole delay.
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    stopped_.notify_all();
    // Ends libmosquitto's loop, at the latest after the pause between two tries.
    mosquitto_disconnect(client_);
    // Not joinable when start() returned at the TLS set-up, before the thread was made. Otherwise
    // the join must come before the destroy, because the thread uses client_ to its end.
    if (network_.joinable())
      network_.join();
    mosquitto_destroy(client_);
  }
  mosquitto_lib_cleanup();
}

std::optional<QString> MqttBridge::start() {
  // With a null id the library makes one up, which it allows only with a clean session (true).
  // `this` comes back to the callbacks as `self`.
  client_ = mosquitto_new(nullptr, true, this);
  if (!client_)
    return QString("cannot make a client: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
  // refusal() reads its codes 4 and 5 as this protocol version defines them.
  mosquitto_int_option(client_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
  mosquitto_connect_callback_set(client_, &MqttBridge::onConnect);
  mosquitto_disconnect_callback_set(client_, &MqttBridge::onDisconnect);
  mosquitto_message_callback_set(client_, &MqttBridge::onMessage);
  mosquitto_reconnect_delay_set(client_, FirstRetrySeconds, LastRetrySeconds, true);
  if (const auto &login = settings_.credentials)
    mosquitto_username_pw_set(client_, login->username.toUtf8().constData(), login->password.toUtf8().constData());
  if (settings_.broker.tls) {
    // Certificate and host name are both checked: libmosquitto checks the name
    // unless told to be insecure, which we never do.
    if (const int code = mosquitto_tls_set(client_, nullptr, SystemCertificates, nullptr, nullptr, nullptr))
      return QString("cannot use the certificates in %1: %2").arg(SystemCertificates, mosquitto_strerror(code));
    mosquitto_tls_opts_set(client_, 1 /* SSL_VERIFY_PEER */, nullptr, nullptr);
  }
  // Needed because the thread is our own, not one started by the library, and the destructor calls
  // mosquitto_disconnect() from another thread.
  mosquitto_threaded_set(client_, true);
  // Comes last, so that callbacks, login and TLS are all in place before the first connection.
  network_ = std::thread([this] { runNetwork(); });
  return std::nullopt;
}

// libmosquitto's loop tries again after a lost connection, with back-off, but
// returns after some errors, among them a failed TLS handshake (which 2.0
// does not even report to onDisconnect). Then we go round again ourselves.
void MqttBridge::runNetwork() {
  for (int delay = FirstRetrySeconds; !stopping();) {
    int code = mosquitto_connect(client_, settings_.broker.host.toUtf8().constData(), settings_.broker.port,
                                 KeepAliveSeconds);
    if (code != MOSQ_ERR_SUCCESS)
      report(connectionProblem(settings_.broker, code, errno) + Retrying);
    // Entered even if the connect above failed, since the loop makes further tries itself.
    code = mosquitto_loop_forever(client_, -1, 1);
    if (code != MOSQ_ERR_SUCCESS && !stopping())
      report(connectionProblem(settings_.broker, code, errno) + Retrying);
    std::unique_lock lock(mutex_);
    // Sleeps between rounds but wakes at once when stopping_ is set. While no round connects, the
    // waits are 1, 2, 4, 8, 16, 32 and then 60 s (2 * 32 = 64 is capped); a round that did connect
    // brings the next wait back to 1 s.
    stopped_.wait_for(lock, std::chrono::seconds(delay), [this] { return stopping_; });
    delay = connected_ ? FirstRetrySeconds : std::min(2 * delay, LastRetrySeconds);
    connected_ = false;
  }
}

bool MqttBridge::stopping() {
  std::lock_guard lock(mutex_);
  return stopping_;
}

void MqttBridge::onConnect(mosquitto *client, void *self, int code) {
  auto *bridge = static_cast<MqttBridge *>(self);
  if (code != 0)
    return bridge->report(refusal(bridge->settings_.broker, code) + Retrying);
  // Called before the lock is taken, because report() locks the same non-recursive mutex. It also
  // replaces lastReport_, so an earlier failure that happens again is printed again.
  bridge->report("connected to " + bridge->settings_.broker.text());
  {
    std::lock_guard lock(bridge->mutex_);
    bridge->connected_ = true;
  }
  // Subscribing anew at each connection brings the retained values again.
  for (const QByteArray &filter : bridge->filters_)
    mosquitto_subscribe(client, nullptr, filter.constData(), 0);
}

void MqttBridge::onDisconnect(mosquitto *, void *self, int code) {
  // Saved first, as later calls may overwrite errno.
  const int error = errno;
  auto *bridge = static_cast<MqttBridge *>(self);
  // 0: we asked for it. Refused: onConnect has said why.
  if (code == MOSQ_ERR_SUCCESS || code == MOSQ_ERR_CONN_REFUSED)
    return;
  bridge->report(connectionProblem(bridge->settings_.broker, code, error) + Retrying);
}

void MqttBridge::onMessage(mosquitto *, void *self, const mosquitto_message *message) {
  auto *bridge = static_cast<MqttBridge *>(self);
  if (message->payloadlen > MaxPayload) {
    std::lock_guard lock(bridge->mutex_);
    if (!bridge->lastOversize_.isValid() || bridge->lastOversize_.elapsed() > ComplaintIntervalMs) {
      // Uses printLine() because report() would lock mutex_ a second time. One timer serves all
      // topics, so a second oversized topic within the minute goes unmentioned.
      printLine(QString("dropped a message of %1 bytes on %2: values hold at most 16 MiB")
                    .arg(QString::number(message->payloadlen), QString::fromUtf8(message->topic)));
      bridge->lastOversize_.start();
    }
    return;
  }
  // Copies the payload, which libmosquitto frees after the callback returns.
  bridge->take(message->topic, QByteArray(static_cast<const char *>(message->payload), message->payloadlen));
}

// On the network thread: works out the value of every line the topic
// matches, keeps it in place of one not yet delivered, and wakes the Qt
// thread once.
void MqttBridge::take(const char *topic, const QByteArray &payload) {
  // Filled without the lock, so converting a large payload does not hold up deliver(). Several map
  // lines may match one topic, and each gets its own entry.
  QMap<int, Pending> values;
  for (int i = 0; i < filters_.size(); ++i) {
    bool matches = false;
    if (mosquitto_topic_matches_sub(filters_[i].constData(), topic, &matches) != MOSQ_ERR_SUCCESS || !matches)
      continue;
    Pending &pending = values[i];
    pending.value = valueFor(settings_.lines[i], payload, pending.why);
    // Bytes that are no UTF-8 come back three times as long.
    if (pending.value && pending.value->toUtf8().size() > MaxPayload) {
      // For example, 6 MiB of such bytes would grow to 18 MiB, although the payload itself passed
      // the check in onMessage().
      pending.value.reset();
      pending.why = "the value would be longer than 16 MiB";
    }
  }
  if (values.isEmpty())
    return;
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    // Replaces entries with the same index, even when the new one holds only a reason: a value
    // still waiting is then not set.
    pending_.insert(values);
    wake = !wakePosted_;
    wakePosted_ = true;
  }
  if (wake)
    QMetaObject::invokeMethod(this, [this] { deliver(); }, Qt::QueuedConnection);
}

void MqttBridge::deliver() {
  QMap<int, Pending> values;
  {
    std::lock_guard lock(mutex_);
    // Taking the values and clearing the flag under one lock means a message is either in this
    // batch or posts a new wake-up. The setter then runs unlocked, so a slow one does not block
    // the network thread.
    values.swap(pending_);
    wakePosted_ = false;
  }
  for (auto it = values.cbegin(); it != values.cend(); ++it) {
    const MapLine &line = settings_.lines[it.key()];
    if (!it->value && mayComplain(it.key()))
      printLine(QString("%1: %2; variable %3 keeps its value").arg(where(it.key()), it->why, QString::number(line.id)));
    // The order matters: mayComplain() starts a timer, so it is asked only after the setter has
    // failed.
    if (it->value && !setter_(line.id, *it->value) && mayComplain(it.key()))
      printLine(QString("%1: the store is full; variable %2 keeps its value").arg(where(it.key()), QString::number(line.id)));
  }
}

void MqttBridge::report(const QString &message) {
  std::lock_guard lock(mutex_);
  if (message == lastReport_)
    return;
  lastReport_ = message;
  printLine(message);
}

bool MqttBridge::mayComplain(int index) {
  // Creates an invalid timer for a new index, so a line's first complaint passes. Suppressed ones
  // do not restart it: of complaints at 0, 30 and 61 s, the first and third are printed. Called
  // only from deliver(), on the Qt thread, hence no lock.
  QElapsedTimer &last = lastComplaint_[index];
  if (last.isValid() && last.elapsed() < ComplaintIntervalMs)
    return false;
  last.start();
  return true;
}

QString MqttBridge::where(int index) const {
  const MapLine &line = settings_.lines[index];
  // Gives, for example, "map.txt:12 (home/temp)", pointing the user to the map line to look at.
  return QString("%1:%2 (%3)").arg(settings_.mapFile, QString::number(line.lineNumber), line.topic);
}
