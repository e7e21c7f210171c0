// orvotron-sim: a small Orvotron server for the demo, the tests and anyone
// without a real server at hand. Usage is printed by --help.

#include "server/DemoAnimator.h"
#include "server/SetCommand.h"
#include "server/VarsFile.h"
#include "server/VariableServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>
#include <memory>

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

int fail(const QString &message) {
  std::fprintf(stderr, "orvotron-sim: %s\n", qPrintable(message));
  return 2;
}

// Next to the executable when installed, else in the source tree it was built from.
QString demoVarsPath() {
  const QString besideBinary = QCoreApplication::applicationDirPath() + "/demo-vars.txt";
  if (QFileInfo::exists(besideBinary))
    return besideBinary;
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

void addServeOptions(QCommandLineParser &parser) {
  parser.setApplicationDescription(
      "Serves variables over JSON-RPC on ws://ADDRESS:PORT/.\n"
      "  orvotron-sim set [--host H] [--port P] ID VALUE   sets one variable;\n"
      "    a VALUE of @FILE sends the file's content (at most 16 MiB), and a\n"
      "    leading \\@ stands for a literal @");
  parser.addHelpOption();
  parser.addOption({"port", "Port to listen on; 0 picks a free one (default 3773).", "port", "3773"});
  parser.addOption({"vars", "File of ID=VALUE lines to serve.", "file"});
  parser.addOption({"demo", "Serve the demo variables and keep changing them, and the icons of the "
                            "demo feed's sites over HTTP on free ports of 127.0.0.1."});
  parser.addOption({"listen", "Address to listen on (default 127.0.0.1).", "address", "127.0.0.1"});
}

int serve(QCoreApplication &app) {
  QCommandLineParser parser;
  addServeOptions(parser);
  parser.process(app);
  bool portOk = false;
  const int port = parser.value("port").toInt(&portOk);
  if (!portOk || port < 0 || port > 65535)
    return fail("not a port: " + parser.value("port"));
  const auto address = listenAddress(parser.value("listen"));
  if (!address)
    return fail("not an address: " + parser.value("listen"));

  QMap<int, QString> values;
  const QString demoFile = demoVarsPath();
  if (parser.isSet("demo"))
    if (auto error = loadVarsFile(demoFile, values))
      return fail(*error);
  if (parser.isSet("vars"))
    if (auto error = loadVarsFile(parser.value("vars"), values))
      return fail(*error);

  VariableServer server;
  server.setValues(values);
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
