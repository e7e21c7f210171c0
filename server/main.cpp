// orvotron-sim: a small Orvotron server for the demo, the tests and anyone
// without a real server at hand. Usage is printed by --help.

#include "server/DemoAnimator.h"
#include "server/MqttBridge.h"
#include "server/SecretFile.h"
#include "server/ServerConfig.h"
#include "server/SetCommand.h"
#include "server/VarsFile.h"
#include "server/VariableServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <memory>

#include <sys/resource.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

// A value of 16 MiB goes out through several buffers of tens of megabytes per
// message. Memory fresh from the system is slow to touch the first time (on
// virtual machines more so than the copying itself), so such buffers come
// from the heap and stay there for the next message rather than being handed
// back each time.
void keepLargeBuffers() {
#ifdef __GLIBC__
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
#endif
}

// Descriptors kept back from clients for the server's own: its listening
// sockets, the icon sites and their visitors, files being read, Qt's own.
constexpr int ReservedFiles = 64;
constexpr int MebiByte = 1024 * 1024;

// Each client holds a descriptor, and many systems start programs with a soft
// limit of 1 024 however high the hard one is. Returns the soft limit now in force.
int raiseFileLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
    return 1024;
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
      limit = raised;
  }
  return int(std::min<rlim_t>(limit.rlim_cur, 1 << 20));
}

int fail(const QString &message) {
  std::fprintf(stderr, "orvotron-sim: %s\n", qPrintable(message));
  return 2;
}

// Next to the executable or in share/ beside its bin/ when installed, else in
// the source tree it was built from.
QString demoVarsPath() {
  const QString bin = QCoreApplication::applicationDirPath();
  for (const QString &path : {bin + "/demo-vars.txt", bin + "/../share/orvotron-screensaver/demo-vars.txt"})
    if (QFileInfo::exists(path))
      return QFileInfo(path).canonicalFilePath();
  return QStringLiteral(ORVO_SERVER_DIR "/demo-vars.txt");
}

std::optional<QHostAddress> listenAddress(const QString &text) {
  if (text == QLatin1String("localhost"))
    return QHostAddress(QHostAddress::LocalHost);
  QHostAddress address;
  if (!address.setAddress(text))
    return std::nullopt;
  return address;
}

QString printable(const QHostAddress &address) {
  if (address.protocol() == QAbstractSocket::IPv6Protocol)
    return "[" + address.toString() + "]";
  return address.toString();
}

// After the "listening on" line, which is the one that scripts look for.
void printSites(const QList<quint16> &ports) {
  QStringList urls;
  for (quint16 port : ports)
    urls << QString("http://127.0.0.1:%1/favicon.ico").arg(port);
  std::printf("site icons on %s\n", qPrintable(urls.join(' ')));
}

QList<QCommandLineOption> serveOptions() {
  return {
      {"config", "File of option=value lines, one per line, with the names of these options; the command "
                 "line wins.", "file"},
      {"port", "Port to listen on; 0 picks a free one (default 3773).", "port", "3773"},
      {"vars", "File of ID=VALUE lines to serve.", "file"},
      {"demo", "Serve the demo variables and keep changing them, and the icons of the "
               "demo feed's sites over HTTP on free ports of 127.0.0.1."},
      {"listen", "Address to listen on (default 127.0.0.1).", "address", "127.0.0.1"},
      {"token-file", "File whose first line is the token a SetValue must carry; the file must be yours "
                     "alone. Without it, a server listening beyond loopback refuses every SetValue.", "file"},
      {"max-clients", "Connections open at once, at most (default: the open-file limit, "
                      "raised to its hard limit, less 64).", "n"},
      {"handshake-timeout-ms", "Closes a connection that has not finished its WebSocket "
                               "handshake after this long (default 10000).", "ms", "10000"},
      {"max-unsent-mb", "MiB waiting to go out to all clients together; past it the clients "
                        "with the most waiting are dropped (default 128).", "mib", "128"},
      {"max-total-mb", "MiB of all values together, counting 64 bytes per variable; "
                       "SetValue past it gets error -32002 (default 256).", "mib", "256"},
      {"mqtt", "MQTT broker to take values from: mqtt://HOST[:PORT] (default port 1883) or "
               "mqtts://HOST[:PORT] (TLS, 8883).", "url"},
      {"map", "With --mqtt: file of ID=TOPIC[#FIELD][ FORMAT] lines.", "file"},
      {"mqtt-credentials", "With --mqtt: file of username=... and password=... lines, yours alone.", "file"},
  };
}

void addServeOptions(QCommandLineParser &parser) {
  parser.setApplicationDescription(
      "Serves variables over JSON-RPC on ws://ADDRESS:PORT/.\n"
      "  orvotron-sim set [--host H] [--port P] [--token-file F] ID VALUE   sets one variable;\n"
      "    a VALUE of @FILE sends the file's content (at most 16 MiB), and a\n"
      "    leading \\@ stands for a literal @");
  parser.addHelpOption();
  parser.addOptions(serveOptions());
}

// The options a config file may set: all but --config itself.
ConfigOptions configOptions() {
  ConfigOptions known;
  for (const QCommandLineOption &option : serveOptions()) {
    const QString name = option.names().constFirst();
    if (name != QLatin1String("config"))
      (option.valueName().isEmpty() ? known.flags : known.withValue) << name;
  }
  known.paths = {"vars", "map", "mqtt-credentials", "token-file"};
  return known;
}

// The command line with the config file's options put before its own.
std::optional<QString> withConfigFile(QCoreApplication &app, QStringList &arguments) {
  QCommandLineParser parser;
  addServeOptions(parser);
  parser.process(app);
  arguments = app.arguments();
  if (!parser.isSet("config"))
    return std::nullopt;
  QStringList fromFile;
  if (auto error = readConfigFile(parser.value("config"), configOptions(), fromFile))
    return error;
  arguments = arguments.mid(0, 1) + fromFile + arguments.mid(1);
  return std::nullopt;
}

// Off loopback, a client must show the token to write; with --token-file
// always. Without a token no client may write there at all.
std::optional<QString> guardWrites(const QCommandLineParser &parser, const QHostAddress &address,
                                   VariableServer &server) {
  if (!parser.isSet("token-file")) {
    if (!address.isLoopback())
      std::fprintf(stderr, "orvotron-sim: listening on %s beyond loopback without --token-file: every "
                           "SetValue from a client is refused; reads stay open\n",
                   qPrintable(printable(address)));
    server.requireToken(address.isLoopback() ? std::nullopt : std::optional<QByteArray>(QByteArray()));
    return std::nullopt;
  }
  QByteArray token;
  if (auto error = readToken(parser.value("token-file"), token))
    return error;
  server.requireToken(token);
  return std::nullopt;
}

// What the MQTT bridge needs, when --mqtt asks for one; read before the
// server listens, so that a bad map file stops it at once.
std::optional<QString> bridgeSettings(const QCommandLineParser &parser,
                                      std::optional<MqttBridge::Settings> &settings) {
  if (!parser.isSet("mqtt")) {
    if (parser.isSet("map") || parser.isSet("mqtt-credentials"))
      return QString("--map and --mqtt-credentials need --mqtt");
    return std::nullopt;
  }
  if (!parser.isSet("map"))
    return QString("--mqtt needs --map FILE");
  QString error;
  const auto broker = parseBrokerUrl(parser.value("mqtt"), error);
  if (!broker)
    return "mqtt: " + error;
  settings.emplace();
  settings->broker = *broker;
  settings->mapFile = parser.value("map");
  if (auto failure = loadMapFile(settings->mapFile, settings->lines))
    return failure;
  if (!parser.isSet("mqtt-credentials"))
    return std::nullopt;
  settings->credentials.emplace();
  return readCredentials(parser.value("mqtt-credentials"), *settings->credentials);
}

// The number in option `name`, if it is one of at least `least`.
std::optional<qint64> numberOption(const QCommandLineParser &parser, const QString &name, qint64 least) {
  bool ok = false;
  const qint64 number = parser.value(name).toLongLong(&ok);
  if (!ok || number < least)
    return std::nullopt;
  return number;
}

std::optional<ServerLimits> serverLimits(const QCommandLineParser &parser, int fileLimit) {
  ServerLimits limits;
  limits.maxClients = std::max(1, fileLimit - ReservedFiles);
  const auto clients = parser.isSet("max-clients") ? numberOption(parser, "max-clients", 1) : limits.maxClients;
  const auto handshake = numberOption(parser, "handshake-timeout-ms", 1);
  const auto unsent = numberOption(parser, "max-unsent-mb", 1);
  const auto total = numberOption(parser, "max-total-mb", 1);
  if (!clients || *clients > INT_MAX || !handshake || *handshake > INT_MAX || !unsent || *unsent > 1 << 20 ||
      !total || *total > 1 << 20)
    return std::nullopt;
  limits.maxClients = int(*clients);
  limits.handshakeTimeoutMs = int(*handshake);
  limits.maxUnsentTotal = *unsent * MebiByte;
  limits.maxValuesTotal = *total * MebiByte;
  return limits;
}

int serve(QCoreApplication &app) {
  const int fileLimit = raiseFileLimit();
  QStringList arguments;
  if (auto error = withConfigFile(app, arguments))
    return fail(*error);
  QCommandLineParser parser;
  addServeOptions(parser);
  parser.process(arguments);
  bool portOk = false;
  const int port = parser.value("port").toInt(&portOk);
  if (!portOk || port < 0 || port > 65535)
    return fail("not a port: " + parser.value("port"));
  const auto address = listenAddress(parser.value("listen"));
  if (!address)
    return fail("not an address: " + parser.value("listen"));

  const auto limits = serverLimits(parser, fileLimit);
  if (!limits)
    return fail("--max-clients, --handshake-timeout-ms, --max-unsent-mb and --max-total-mb take whole numbers "
                "of at least 1");

  std::optional<MqttBridge::Settings> mqtt;
  if (auto error = bridgeSettings(parser, mqtt))
    return fail(*error);

  QMap<int, QString> values;
  const QString demoFile = demoVarsPath();
  if (parser.isSet("demo"))
    if (auto error = loadVarsFile(demoFile, values))
      return fail(*error);
  if (parser.isSet("vars"))
    if (auto error = loadVarsFile(parser.value("vars"), values))
      return fail(*error);

  VariableServer server(*limits);
  if (auto error = guardWrites(parser, *address, server))
    return fail(*error);
  if (!server.setValues(values))
    return fail(QString("the values hold more than --max-total-mb allows (%1 MiB)").arg(limits->maxValuesTotal / MebiByte));
  if (!server.listen(*address, quint16(port)))
    return fail(QString("cannot listen on %1:%2: %3").arg(printable(*address)).arg(port).arg(server.errorString()));
  std::unique_ptr<DemoAnimator> demo;
  if (parser.isSet("demo")) {
    const QString demoFolder = QFileInfo(demoFile).absolutePath() + "/demo";
    demo = std::make_unique<DemoAnimator>(server, demoFolder + "/photos");
    if (auto error = demo->serveSites(demoFolder + "/icons"))
      return fail(*error);
  }
  std::printf("listening on %s:%u\n", qPrintable(printable(*address)), unsigned(server.port()));
  if (demo)
    printSites(demo->sitePorts());
  std::fflush(stdout);
  // The bridge sets values through the store, like any client.
  std::unique_ptr<MqttBridge> bridge;
  if (mqtt) {
    bridge = std::make_unique<MqttBridge>(*mqtt, [&server](int id, const QString &value) {
      return server.setValue(id, value);
    });
    if (auto error = bridge->start())
      return fail("mqtt: " + *error);
  }
  return app.exec();
}

} // namespace

int main(int argc, char **argv) {
  keepLargeBuffers();
  QCoreApplication app(argc, argv);
  app.setApplicationName("orvotron-sim");
  QStringList arguments = app.arguments();
  if (arguments.size() > 1 && arguments[1] == QLatin1String("set")) {
    arguments.removeAt(1);
    return runSetCommand(arguments);
  }
  return serve(app);
}
