// The library used by a program without a QCoreApplication. Qt delivers no
// socket events without one, so the library stays offline: every call must
// fail fast and cleanly, and the process must exit without a crash.

#include "kelvo/kelvo.h"

#include <QByteArray>
#include <QProcess>
#include <QTcpServer>

#include <cstdio>
#include <cstring>

namespace {

int failures = 0;
int delivered = 0;

void check(bool ok, const char *what) {
  if (!ok) {
    std::fprintf(stderr, "FAILED: %s\n", what);
    ++failures;
  }
}

void routine(int, int, int, const char *) { ++delivered; }

QString sim() { return qEnvironmentVariable("ORVO_BIN") + "/orvotron-sim"; }

} // namespace

int main() {
  Connect("127.0.0.1", 1);
  check(IsOnline() == 0, "offline when nothing listens");
  check(ReadString(1) == nullptr, "ReadString fails offline");

  QProcess server;
  server.start(sim(), {"--port", "0", "--demo"});
  check(server.waitForStarted(5000) && server.waitForReadyRead(5000), "server starts");
  const QByteArray line = server.readLine().trimmed();
  const int port = line.mid(line.lastIndexOf(':') + 1).toInt();

  Connect("127.0.0.1", port);
  check(IsOnline() == 0, "offline without an application, even with a server");
  SetVarChangeCallback(routine);
  check(VariableExists(101) == -1, "VariableExists fails");
  check(ReadString(104) == nullptr, "ReadString fails");
  check(delivered == 0, "no notification without an application");

  server.kill();
  server.waitForFinished(5000);
  return failures == 0 ? 0 : 1;
}
