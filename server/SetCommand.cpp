#include "server/SetCommand.h"

#include "kelvo/RpcProtocol.h"
#include "kelvo/RpcSocketLimits.h"
#include "server/SecretFile.h"
#include "server/VarsFile.h"

#include <QCommandLineParser>
#include <QEventLoop>
#include <QJsonDocument>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

#include <cstdio>

namespace {

// Connecting plus answering: 2 s each, and time for a value of 16 MiB to go
// there and, as the change it makes, to come back.
constexpr int TimeoutMs = 10000;
// Our answer is short; a longer message is a change notification, not read.
constexpr qsizetype MaxAnswer = 4096;

int fail(const QString &message) {
  std::fprintf(stderr, "orvotron-sim set: %s\n", qPrintable(message));
  return 1;
}

// VALUE as given, except that `@PATH` stands for the content of the file at
// PATH, as in a vars file, and a leading `\@` for a literal `@`.
std::optional<QString> valueOf(const QString &argument, QString &value) {
  if (argument.startsWith(QLatin1String("\\@"))) {
    value = argument.mid(1);
    return std::nullopt;
  }
  if (!argument.startsWith('@')) {
    value = argument;
    return std::nullopt;
  }
  if (argument.size() == 1)
    return QString("empty file name after @");
  return readValueFile(argument.mid(1), value);
}

// The SetValue request, with the token among its params when there is one.
QString request(int id, const QString &value, const QByteArray &token) {
  QString text = kelvo::rpc::setValueText(1, id, value);
  if (token.isEmpty())
    return text;
  text.chop(2); // "}}"
  text += ",\"token\":";
  kelvo::rpc::appendQuoted(text, QString::fromUtf8(token));
  return text + "}}";
}

// Sends one SetValue and waits for its answer; returns an error text or "".
QString sendSetValue(const QUrl &url, const QString &request) {
  QWebSocket socket;
  // Our own change comes back as a notification before the answer.
  kelvo::rpc::setMessageLimits(socket);
  QEventLoop loop;
  QString outcome = "no answer from " + url.toString();
  QObject::connect(&socket, &QWebSocket::connected, &loop, [&] {
    socket.sendTextMessage(request);
  });
  QObject::connect(&socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), &loop, [&] {
    outcome = "cannot reach " + url.toString() + ": " + socket.errorString();
    loop.quit();
  });
  QObject::connect(&socket, &QWebSocket::textMessageReceived, &loop, [&](const QString &text) {
    if (text.size() > MaxAnswer)
      return;
    const QJsonObject reply = QJsonDocument::fromJson(text.toUtf8()).object();
    if (reply.value("id").toInteger() != 1)
      return; // a change notification, not our answer
    outcome = reply.contains("result")
                  ? QString()
                  : "server refused: " + reply.value("error").toObject().value("message").toString();
    loop.quit();
  });
  QTimer::singleShot(TimeoutMs, &loop, &QEventLoop::quit);
  socket.open(url);
  loop.exec();
  return outcome;
}

} // namespace

int runSetCommand(const QStringList &arguments) {
  QCommandLineParser parser;
  parser.setApplicationDescription("Sets one variable on a running server.");
  parser.addOption({"host", "Server host (default 127.0.0.1).", "host", "127.0.0.1"});
  parser.addOption({"port", "Server port (default 3773).", "port", "3773"});
  parser.addOption({"token-file", "File whose first line is the server's token for writes; yours alone.", "file"});
  parser.addPositionalArgument("ID", "Variable id.");
  parser.addPositionalArgument(
      "VALUE", "New value, taken as it is; @FILE takes it from a file, \\@ starts it with a literal @.");
  if (!parser.parse(arguments))
    return fail(parser.errorText());
  const QStringList positional = parser.positionalArguments();
  if (positional.size() != 2)
    return fail("expected ID and VALUE");
  bool idOk = false, portOk = false;
  const int id = positional[0].toInt(&idOk);
  const int port = parser.value("port").toInt(&portOk);
  if (!idOk)
    return fail("not a variable id: " + positional[0]);
  if (!portOk || port < 1 || port > 65535)
    return fail("not a port: " + parser.value("port"));
  QUrl url;
  url.setScheme("ws");
  url.setHost(parser.value("host"));
  url.setPort(port);
  url.setPath("/");
  QString value;
  if (auto error = valueOf(positional[1], value))
    return fail(*error);
  QByteArray token;
  if (parser.isSet("token-file"))
    if (auto error = readToken(parser.value("token-file"), token))
      return fail(*error);
  const QString error = sendSetValue(url, request(id, value, token));
  return error.isEmpty() ? 0 : fail(error);
}
