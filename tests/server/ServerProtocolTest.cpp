// orvotron-sim as a client sees it on the wire: answers to good and bad
// requests, pushes to every client, and survival of abuse.

#include "TestSupport.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace testing_support;
using namespace std::chrono_literals;

namespace {

// Each test runs against its own simulator process, started by SetUp with variable 1 holding
// "one", and talks to it through RawClient. Pushes and answers share one stream per connection and
// are read in arrival order, so a test that changes a variable must take the VariableChanged push
// into account before the answer. Tests that send something hostile finish with
// expectStillServing, which reads variable 1 from a new connection. That check works only while
// the test leaves variable 1 unchanged.
class ServerProtocolTest : public ::testing::Test {
protected:
  void SetUp() override {
    // A fatal failure here makes GoogleTest skip the test body, so no test runs without a
    // listening server.
    ASSERT_TRUE(sim.start({"--vars", writeTempFile("protocol/vars.txt", "1=one\n")}));
  }
  std::unique_ptr<RawClient> client() {
    auto raw = std::make_unique<RawClient>(sim.port());
    // EXPECT, because ASSERT can't be used in a function that returns a value. A failed connection
    // marks the test as failed, but the caller still gets a client, not null.
    EXPECT_TRUE(raw->waitConnected());
    return raw;
  }
  // The server still answers a plain read from a new connection.
  void expectStillServing() {
    auto fresh = client();
    fresh->send(rpcRequest(77, "ReadString", {{"id", 1}}));
    EXPECT_EQ(fresh->next().value("result").toString(), "one");
  }
  SimProcess sim;
};

} // namespace

TEST_F(ServerProtocolTest, AnswersTheThreeMethods) {
  auto raw = client();
  raw->send(rpcRequest(1, "VariableExists", {{"id", 1}}));
  raw->send(rpcRequest(2, "VariableExists", {{"id", 2}}));
  raw->send(rpcRequest(3, "ReadString", {{"id", 1}}));
  raw->send(rpcRequest(4, "SetValue", {{"id", 2}, {"value", "two"}}));
  // The declarators are initialized from left to right, so the three calls take the answers in the
  // order of the requests. Splitting or reordering them would mix up the checks below.
  const QJsonObject exists = raw->next(), missing = raw->next(), read = raw->next();
  EXPECT_EQ(exists.value("jsonrpc").toString(), "2.0");
  EXPECT_EQ(exists.value("id").toInt(), 1);
  EXPECT_EQ(exists.value("result"), QJsonValue(true));
  EXPECT_EQ(missing.value("result"), QJsonValue(false));
  EXPECT_EQ(read.value("result").toString(), "one");
  // The sender is a client too: the push comes before the answer.
  const QJsonObject pushed = raw->next(), setAnswer = raw->next();
  EXPECT_EQ(pushed.value("method").toString(), "VariableChanged");
  EXPECT_FALSE(pushed.contains("id"));
  // Comparing the whole object also catches an unexpected extra member in the push.
  EXPECT_EQ(pushed.value("params").toObject(), (QJsonObject{{"id", 2}, {"value", "two"}}));
  EXPECT_EQ(setAnswer.value("id").toInt(), 4);
  EXPECT_EQ(setAnswer.value("result"), QJsonValue(true));
}

TEST_F(ServerProtocolTest, BadRequestsGetJsonRpcErrors) {
  struct Case {
    const char *text;
    int code;
    // The id expected back: the request's own when it is readable and a number or string,
    // otherwise null.
    QJsonValue id;
  };
  // The codes from -32700 to -32600 are those of JSON-RPC: parse error, invalid request, unknown
  // method, bad params. -32001 is the server's own, for a variable that does not exist. The ids
  // 1.5 and 4294967296 (2^32) are valid JSON numbers but not valid variable ids.
  const std::vector<Case> cases = {
      {"this is not json", -32700, QJsonValue::Null},
      {"{\"jsonrpc\":\"2.0\",\"id\":1,", -32700, QJsonValue::Null},
      {"[1, 2, 3]", -32600, QJsonValue::Null},
      {"{\"jsonrpc\":\"2.0\",\"id\":5}", -32600, 5},
      {"{\"jsonrpc\":\"1.0\",\"id\":6,\"method\":\"ReadString\",\"params\":{\"id\":1}}", -32600, 6},
      {"{\"jsonrpc\":\"2.0\",\"id\":[7],\"method\":\"ReadString\"}", -32600, QJsonValue::Null},
      {"{\"jsonrpc\":\"2.0\",\"id\":8,\"method\":\"DeleteEverything\",\"params\":{}}", -32601, 8},
      {"{\"jsonrpc\":\"2.0\",\"id\":9,\"method\":\"ReadString\",\"params\":{\"id\":\"1\"}}", -32602, 9},
      {"{\"jsonrpc\":\"2.0\",\"id\":10,\"method\":\"ReadString\",\"params\":{\"id\":1.5}}", -32602, 10},
      {"{\"jsonrpc\":\"2.0\",\"id\":11,\"method\":\"ReadString\",\"params\":{\"id\":4294967296}}", -32602, 11},
      {"{\"jsonrpc\":\"2.0\",\"id\":12,\"method\":\"ReadString\",\"params\":[1]}", -32602, 12},
      {"{\"jsonrpc\":\"2.0\",\"id\":13,\"method\":\"VariableExists\"}", -32602, 13},
      {"{\"jsonrpc\":\"2.0\",\"id\":14,\"method\":\"SetValue\",\"params\":{\"id\":1,\"value\":5}}", -32602, 14},
      {"{\"jsonrpc\":\"2.0\",\"id\":\"s\",\"method\":\"ReadString\",\"params\":{\"id\":404}}", -32001, "s"},
  };
  // All cases share one connection, so each also shows that the error before it did not end the
  // conversation.
  auto raw = client();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    raw->send(QString::fromUtf8(c.text));
    const QJsonObject reply = raw->next();
    EXPECT_EQ(reply.value("error").toObject().value("code").toInt(), c.code);
    EXPECT_FALSE(reply.value("error").toObject().value("message").toString().isEmpty());
    // Compared as QJsonValue, so the type counts too: a reply lacking the id gives Undefined,
    // which is not equal to Null.
    EXPECT_EQ(reply.value("id"), c.id);
    EXPECT_FALSE(reply.contains("result"));
  }
  raw->socket().sendBinaryMessage("{}");
  EXPECT_EQ(raw->next().value("error").toObject().value("code").toInt(), -32600);
  EXPECT_TRUE(raw->isConnected());
  expectStillServing();
}

TEST_F(ServerProtocolTest, ARequestWithoutIdActsButGetsNoAnswer) {
  auto raw = client();
  raw->send("{\"jsonrpc\":\"2.0\",\"method\":\"SetValue\",\"params\":{\"id\":3,\"value\":\"x\"}}");
  raw->send("{\"jsonrpc\":\"2.0\",\"method\":\"NoSuchMethod\",\"params\":{}}");
  // Works as a fence: requests on one connection are answered in order, so an answer to either
  // id-less request would arrive before this one.
  raw->send(rpcRequest(20, "ReadString", {{"id", 3}}));
  EXPECT_EQ(raw->next().value("method").toString(), "VariableChanged");
  const QJsonObject reply = raw->next();
  EXPECT_EQ(reply.value("id").toInt(), 20) << "nothing may answer the id-less requests";
  EXPECT_EQ(reply.value("result").toString(), "x");
}

// A value holds at most 16 MiB of UTF-8. A message may take six times that,
// for a value whose every byte JSON writes as \u00XX, and 64 KiB more.
constexpr qsizetype MaxValue = 16 * 1024 * 1024;
constexpr qsizetype MaxMessage = 6 * MaxValue + 64 * 1024;

TEST_F(ServerProtocolTest, ValuesPastSixteenMebibytesOfUtf8AreRefused) {
  struct Case {
    const char *what;
    QString value;
    bool fits;
  };
  const QString twoBytes = QStringLiteral(u"\u00FC"), threeBytes = QStringLiteral(u"\u2713");
  // The bound counts UTF-8 bytes, not QChars. 8388608 two-byte characters make exactly 16777216
  // bytes and fit; one more makes 16777218. Since 16777216 / 3 rounds down to 5592405, one
  // three-byte character more gives 16777218 bytes, also too many.
  const std::vector<Case> cases = {
      {"ASCII, one byte over", QString(MaxValue + 1, 'x'), false},
      {"two-byte characters, at the bound", twoBytes.repeated(MaxValue / 2), true},
      {"two-byte characters, two bytes over", twoBytes.repeated(MaxValue / 2 + 1), false},
      {"three-byte characters, one over", threeBytes.repeated(MaxValue / 3 + 1), false},
  };
  auto raw = client();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Written out: these values need no escapes, and QJsonDocument is slow.
    raw->send("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"SetValue\",\"params\":{\"id\":6,\"value\":\"" +
              c.value + "\"}}");
    QJsonObject reply = raw->next(20s);
    // An accepted value is pushed to its sender first; a refused one causes no push, so the first
    // message is already the answer.
    if (reply.value("method") == QLatin1String("VariableChanged"))
      reply = raw->next(20s);
    EXPECT_EQ(reply.contains("result"), c.fits);
    EXPECT_EQ(reply.value("error").toObject().value("code").toInt(), c.fits ? 0 : -32602);
  }
  EXPECT_TRUE(raw->isConnected()) << "a value too long is an error, not a reason to hang up";
}

TEST_F(ServerProtocolTest, MessagesOverTheCapCloseTheConnectionOnly) {
  // A request padded with blanks to exactly the cap is read and answered.
  QString atCap = rpcRequest(1, "VariableExists", {{"id", 1}});
  // JSON allows blanks after the closing brace. The request is pure ASCII, so its size in QChars
  // is also its size in bytes.
  atCap += QString(MaxMessage - atCap.size(), ' ');
  auto full = client();
  full->send(atCap);
  EXPECT_EQ(full->next(20s).value("result"), QJsonValue(true));

  auto big = client();
  big->send(QString(MaxMessage + 1, 'x'));
  EXPECT_TRUE(big->waitClosed(20s));
  // Close code 1009 shows that the size caused the close, not a parse error or a crash.
  EXPECT_EQ(big->socket().closeCode(), QWebSocketProtocol::CloseCodeTooMuchData);
  expectStillServing();
}

TEST_F(ServerProtocolTest, PushesEveryChangeOnceToEachOfTwoHundredClients) {
  constexpr int Count = 200;
  std::vector<std::unique_ptr<RawClient>> clients;
  for (int i = 0; i < Count; ++i)
    clients.push_back(std::make_unique<RawClient>(sim.port()));
  // All clients must be connected before the change is sent, or a late one would miss the push.
  ASSERT_TRUE(waitUntil(
      [&] { return std::all_of(clients.begin(), clients.end(), [](auto &c) { return c->isConnected(); }); },
      15s));
  clients[0]->send(rpcRequest(1, "SetValue", {{"id", 42}, {"value", "to all"}}));
  // The two requests travel on different connections, so either may be handled first. As both
  // carry the same value, only the first one handled is a change.
  clients[1]->send(rpcRequest(2, "SetValue", {{"id", 42}, {"value", "to all"}})); // unchanged: no push
  auto pushes = [](const RawClient &c) {
    return std::count_if(c.received().begin(), c.received().end(),
                         [](const QJsonObject &m) { return m.value("method") == QLatin1String("VariableChanged"); });
  };
  EXPECT_TRUE(waitUntil(
      [&] { return std::all_of(clients.begin(), clients.end(), [&](auto &c) { return pushes(*c) >= 1; }); },
      10s));
  // The condition is never true, so this waits the full 300 ms and gives a second push time to
  // arrive before the exact count.
  waitUntil([] { return false; }, 300ms);
  for (const auto &c : clients) {
    // ASSERT, because first() below needs a non-empty list. For the two senders the push also
    // precedes their own answer, so it is first there too.
    ASSERT_EQ(pushes(*c), 1);
    EXPECT_EQ(c->received().first().value("params").toObject().value("value").toString(), "to all");
  }
  expectStillServing();
}
