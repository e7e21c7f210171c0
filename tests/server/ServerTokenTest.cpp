// Writes need the token when orvotron-sim listens beyond loopback: SetValue
// over the wire and through `orvotron-sim set`, while reads stay open.

#include "MqttBroker.h"
#include "TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

#include <vector>

using namespace testing_support;

namespace {

// The answer to a SetValue of variable 1 with `params` added.
QJsonObject setValue(quint16 port, const QJsonObject &extra) {
  RawClient client(port);
  // The empty object has neither result nor error, so the caller's checks fail rather than wait
  // for a reply.
  if (!client.waitConnected())
    return {};
  QJsonObject params{{"id", 1}, {"value", "changed"}};
  // insert() replaces an existing key, so `extra` could also override the id or the value.
  for (auto it = extra.begin(); it != extra.end(); ++it)
    params.insert(it.key(), it.value());
  client.send(rpcRequest(5, "SetValue", params));
  // An accepted write is pushed to this client before its answer; messages without an id are
  // skipped. An empty message ends the loop, so a silent server can't hold it forever.
  for (;;) {
    const QJsonObject reply = client.next();
    if (reply.isEmpty() || reply.contains("id"))
      return reply;
  }
}

const QString Vars = QStringLiteral("token/vars.txt");

} // namespace

TEST(ServerToken, BeyondLoopbackOnlyTheRightTokenWrites) {
  // The newline is not part of the token: "s3cret-Token" is accepted below, while the same text
  // with a trailing blank is refused.
  const QString tokenFile = writePrivateFile("token/token", "s3cret-Token\n");
  SimRun sim;
  ASSERT_TRUE(sim.start({"--listen", "0.0.0.0", "--token-file", tokenFile, "--vars", writeTempFile(Vars, "1=one\n")}));
  // A token that is absent or not a string counts as missing. A string must match exactly: one
  // character short, one blank more or another case is wrong.
  const std::vector<std::pair<QJsonObject, QString>> refused = {
      {{}, "Token required"},
      {{{"token", 42}}, "Token required"},
      {{{"token", ""}}, "Wrong token"},
      {{{"token", "s3cret-Toke"}}, "Wrong token"},
      {{{"token", "s3cret-Token "}}, "Wrong token"},
      {{{"token", "S3cret-Token"}}, "Wrong token"},
  };
  for (const auto &[extra, message] : refused) {
    const QJsonObject error = setValue(sim.port(), extra).value("error").toObject();
    EXPECT_EQ(error.value("code").toInt(), -32003) << message.toStdString();
    EXPECT_EQ(error.value("message").toString(), message);
  }
  // A notification gets no answer, refused or not: it must not write either.
  RawClient notifier(sim.port());
  ASSERT_TRUE(notifier.waitConnected());
  notifier.send(R"({"jsonrpc":"2.0","method":"SetValue","params":{"id":1,"value":"by notification"}})");
  notifier.send(rpcRequest(9, "ReadString", {{"id", 1}})); // answered after the notification is done
  // Read without skipping pushes: a VariableChanged from the notification would come first and
  // have no result, failing this check.
  EXPECT_EQ(notifier.next().value("result").toString(), "one");
  EXPECT_EQ(readValue(sim.port(), 1), "one") << "a refused write changes nothing, and reads stay open";
  // The accepted write comes last, since the checks before it rely on variable 1 still being
  // "one".
  EXPECT_TRUE(setValue(sim.port(), {{"token", "s3cret-Token"}}).value("result").toBool());
  EXPECT_EQ(readValue(sim.port(), 1), "changed");
}

TEST(ServerToken, BeyondLoopbackWithoutATokenFileNoClientWrites) {
  SimRun sim;
  ASSERT_TRUE(sim.start({"--listen", "0.0.0.0", "--vars", writeTempFile(Vars, "1=one\n")}));
  // A missing token file does not stop the server; it starts, warns on its error output and keeps
  // serving reads.
  EXPECT_TRUE(sim.errors().contains("every SetValue from a client is refused")) << sim.errors().toStdString();
  for (const QJsonObject &extra : {QJsonObject{}, QJsonObject{{"token", ""}}, QJsonObject{{"token", "x"}}})
    EXPECT_EQ(setValue(sim.port(), extra).value("error").toObject().value("code").toInt(), -32003);
  EXPECT_EQ(readValue(sim.port(), 1), "one");
}

TEST(ServerToken, TheSetCommandSendsTheToken) {
  const QString tokenFile = writePrivateFile("token/set-token", "right\n");
  SimRun sim;
  ASSERT_TRUE(sim.start({"--listen", "0.0.0.0", "--token-file", tokenFile}));
  const QString port = QString::number(sim.port());
  // The last file holds the right token but was not written as a private file, so the command
  // complains about its permissions instead of using it.
  const std::vector<std::pair<QStringList, QString>> refused = {
      {{"set", "--port", port, "7", "x"}, "Token required"},
      {{"set", "--port", port, "--token-file", writePrivateFile("token/wrong", "wrong\n"), "7", "x"}, "Wrong token"},
      {{"set", "--port", port, "--token-file", writeTempFile("token/open", "right\n"), "7", "x"}, "chmod 600"},
  };
  for (const auto &[arguments, message] : refused) {
    const SimOutcome outcome = runSim(arguments);
    // The command fails with 1, unlike the server, which exits with 2 when it refuses to start.
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_TRUE(outcome.errors.contains(message)) << outcome.errors.toStdString();
  }
  const SimOutcome outcome = runSim({"set", "--port", port, "--token-file", tokenFile, "7", "Grüße"});
  EXPECT_EQ(outcome.exitCode, 0) << outcome.errors.toStdString();
  // The umlaut and ß show that the value survives the command line and the wire as UTF-8.
  EXPECT_EQ(readValue(sim.port(), 7), "Grüße");
}

TEST(ServerToken, RefusesATokenFileOthersMayRead) {
  const QString open = writeTempFile("token/readable", "token\n");
  // Set explicitly so that the mode does not depend on the umask: 0400 + 0200 + 0004 gives the
  // 0604 expected in the message.
  QFile::setPermissions(open, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
  const std::vector<std::pair<QString, QString>> cases = {
      {open, "may be read by others (mode 0604)"},
      {writePrivateFile("token/empty", "\n"), "holds no token"},
      {"/nonexistent/token", "cannot read"},
  };
  for (const auto &[file, message] : cases) {
    // The server must end by itself here; port 0 keeps the outcome independent of ports already in
    // use.
    const SimOutcome outcome = runSim({"--port", "0", "--listen", "0.0.0.0", "--token-file", file});
    EXPECT_EQ(outcome.exitCode, 2);
    EXPECT_TRUE(outcome.errors.contains(message)) << outcome.errors.toStdString();
  }
}
