// Values as large as they may be, 16 MiB, through orvotron-sim and the client
// library. These tests run on their own (see CMakeLists.txt): reading such a
// value takes a good part of the 0.9 s a call may wait on a slow machine, and
// the largest messages move hundreds of megabytes through both processes.

#include "kelvo/KelvoClient.h"
#include "TestSupport.h"

#include <QJsonDocument>
#include <QWebSocket>

#include <gtest/gtest.h>

using namespace testing_support;
using kelvo::KelvoClient;
using namespace std::chrono_literals;

namespace {

constexpr qsizetype MaxValue = 16 * 1024 * 1024;
// As docs/protocol.md gives it: room for the largest value with every byte
// escaped as \u00XX, and 64 KiB for the rest of the message.
constexpr qsizetype MaxMessage = 6 * MaxValue + 64 * 1024;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool Instrumented = true;
#else
constexpr bool Instrumented = false;
#endif
// Under the sanitizers every copy of the value is checked byte by byte, and a
// 16 MiB read no longer fits in the 0.9 s a call may wait; the same path is
// then taken with a feed an eighth that size.
constexpr qsizetype FeedSize = Instrumented ? MaxValue / 8 : MaxValue;

// Feed-like text of exactly 16 MiB of UTF-8, full of what JSON has to escape:
// quotes, backslashes, line breaks, tabs and other control characters. `mark`
// tells two such feeds apart.
QByteArray largeFeed(const QByteArray &mark) {
  const QByteArray item = "  <item>\r\n\t<title>" + mark +
                          ": Grüße \"quoted\" back\\slash ✓</title>\n"
                          "\t<description>21 °C 😀 &amp; \x01\x1F</description>\n"
                          "  </item>\n";
  const QByteArray end = "</channel></rss>\n";
  QByteArray feed = "<rss version=\"2.0\"><channel><title>" + mark + "</title>\n";
  while (feed.size() + item.size() + end.size() <= FeedSize)
    feed += item;
  return feed + QByteArray(FeedSize - feed.size() - end.size(), ' ') + end;
}

// Compares without printing 16 MiB when they differ.
::testing::AssertionResult sameBytes(const std::optional<QByteArray> &actual, const QByteArray &expected) {
  if (!actual)
    return ::testing::AssertionFailure() << "no value";
  if (*actual == expected)
    return ::testing::AssertionSuccess();
  qsizetype at = 0;
  while (at < actual->size() && at < expected.size() && actual->at(at) == expected.at(at))
    ++at;
  return ::testing::AssertionFailure() << actual->size() << " bytes instead of " << expected.size()
                                       << ", first difference at byte " << at;
}

} // namespace

// A whole feed as large as a value may be, served from a file named in the
// vars file, then replaced from a file by the set command.
TEST(LargeValue, ASixteenMebibyteFeedArrivesWholeReadAndPushed) {
  const QByteArray first = largeFeed("first"), second = largeFeed("second");
  ASSERT_EQ(first.size(), FeedSize);
  writeTempFile("large/first.xml", first);
  const QString secondFile = writeTempFile("large/second.xml", second);
  SimProcess sim;
  ASSERT_TRUE(sim.start({"--vars", writeTempFile("large/vars.txt", "110=@first.xml\n")}))
      << sim.errors().toStdString();
  KelvoClient client;
  client.connectTo("127.0.0.1", sim.port());
  ASSERT_TRUE(client.isOnline());
  QList<QByteArray> pushed;
  client.setChangeHandler([&](int id, const QByteArray &value) {
    if (id == 110)
      pushed << value;
  });
  EXPECT_TRUE(sameBytes(client.readString(110), first)) << "read";

  QProcess set;
  set.start(simBinary(), {"set", "--port", QString::number(sim.port()), "110", "@" + secondFile});
  ASSERT_TRUE(set.waitForFinished(10000));
  ASSERT_EQ(set.exitCode(), 0) << set.readAllStandardError().toStdString();
  ASSERT_TRUE(waitUntil([&] { return !pushed.isEmpty(); }, 10s));
  EXPECT_TRUE(sameBytes(pushed.first(), second)) << "pushed";
  EXPECT_TRUE(sameBytes(client.readString(110), second)) << "read after the push";
}

// Every byte of the value a control character, which JSON writes as \u00XX:
// the largest message a value makes, from the client and back from the
// server. A bare socket, as RawClient would spend seconds reading the push
// as JSON.
TEST(LargeValue, TheLargestValueGetsThroughEvenWhenAllOfItIsEscaped) {
  SimProcess sim;
  ASSERT_TRUE(sim.start());
  QWebSocket socket;
  socket.setOutgoingFrameSize(QWebSocket::maxOutgoingFrameSize());
  QList<qsizetype> sizes;
  QJsonObject answer;
  QObject::connect(&socket, &QWebSocket::textMessageReceived, [&](const QString &text) {
    sizes << text.size();
    if (text.size() < 1000)
      answer = QJsonDocument::fromJson(text.toUtf8()).object();
  });
  socket.open(QUrl(QString("ws://127.0.0.1:%1/").arg(sim.port())));
  ASSERT_TRUE(waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
  QString message = "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"SetValue\",\"params\":{\"id\":5,\"value\":\"";
  message.reserve(message.size() + 6 * MaxValue + 3);
  for (qsizetype i = 0; i < MaxValue; ++i)
    message += u"\\u0001";
  message += "\"}}";
  socket.sendTextMessage(message);
  ASSERT_TRUE(waitUntil([&] { return sizes.size() == 2; }, 60s))
      << "closed: " << socket.closeReason().toStdString();
  EXPECT_GT(sizes[0], 6 * MaxValue) << "the push carries the value escaped the same way";
  EXPECT_LE(sizes[0], MaxMessage) << "and fits what a client takes";
  EXPECT_EQ(answer.value("result"), QJsonValue(true));
}
