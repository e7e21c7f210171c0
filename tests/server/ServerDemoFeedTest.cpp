// The news feed of orvotron-sim --demo: an RSS document whose items link to
// the invented sites that the server itself runs on loopback, each with its
// own icon, and whose headlines move on every few seconds.

#include "TestSupport.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QHash>
#include <QImage>
#include <QRegularExpression>
#include <QSet>
#include <QTcpSocket>
#include <QUrl>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

using namespace testing_support;
using namespace std::chrono_literals;

namespace {

constexpr int FeedId = 110;

struct Item {
  QString title, description, link, pubDate;
};

struct Feed {
  bool isRss2 = false; // well-formed, <rss version="2.0">
  QString title;
  bool channelHasLink = false;
  QList<Item> items;
};

// Keeps the names of the open elements as a stack, so each position is known by its full path: the
// title of an item is rss/channel/item/title, four names deep, and cannot be confused with the
// channel's own rss/channel/title. Malformed text ends the loop early; items read until then stay
// in the result, but isRss2 is false, so callers check that first.
Feed parseFeed(const QString &text) {
  Feed feed;
  QXmlStreamReader xml(text);
  QStringList path;
  bool version2 = false;
  while (!xml.atEnd()) {
    xml.readNext();
    if (xml.isStartElement()) {
      path << xml.name().toString();
      const QString at = path.join('/');
      if (at == "rss")
        version2 = xml.attributes().value("version") == QLatin1String("2.0");
      feed.channelHasLink = feed.channelHasLink || at == "rss/channel/link";
      if (at == "rss/channel/item")
        feed.items.append(Item());
    } else if (xml.isEndElement()) {
      path.removeLast();
    } else if (xml.isCharacters() && path.size() == 4 && path[2] == "item" && !feed.items.isEmpty()) {
      // The reader may deliver one element's text in several pieces, so each piece is appended.
      // Elements missing from the table give a null pointer and are ignored.
      Item &item = feed.items.last();
      const QHash<QString, QString *> fields = {{"title", &item.title},
                                                {"description", &item.description},
                                                {"link", &item.link},
                                                {"pubDate", &item.pubDate}};
      if (QString *field = fields.value(path[3]))
        *field += xml.text();
    } else if (xml.isCharacters() && path.join('/') == "rss/channel/title") {
      feed.title += xml.text();
    }
  }
  feed.isRss2 = version2 && !xml.hasError();
  return feed;
}

struct HttpAnswer {
  int status = 0;
  QByteArray contentType;
  // -1 equals no body size, so an answer without a Content-Length fails the comparison in the
  // test.
  qsizetype contentLength = -1;
  QByteArray body;
  bool closed = false; // by the server, after its answer
};

// Reads until the server closes the connection or sends nothing for three seconds. The request
// does not ask for a close, so `closed` tells what the server does unasked. Without a connection,
// or without a complete header, the status stays 0.
HttpAnswer httpGet(quint16 port, const QByteArray &path) {
  QTcpSocket socket;
  socket.connectToHost(QHostAddress::LocalHost, port);
  if (!socket.waitForConnected(3000))
    return {};
  socket.write("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
               "\r\nAccept: */*\r\n\r\n");
  QByteArray data;
  while (socket.waitForReadyRead(3000))
    data += socket.readAll();
  HttpAnswer answer;
  answer.closed = socket.state() == QAbstractSocket::UnconnectedState;
  const qsizetype headEnd = data.indexOf("\r\n\r\n");
  if (headEnd < 0)
    return answer;
  const QList<QByteArray> lines = data.left(headEnd).split('\n');
  // "HTTP/1.1 200 OK" split at blanks has "200" at index 1; a line without a second word gives 0.
  answer.status = lines[0].split(' ').value(1).toInt();
  for (const QByteArray &line : lines) {
    // Splitting at the newline leaves a carriage return on each line, which trimming removes.
    // Header names are case-insensitive, hence the lower case.
    const QByteArray name = line.left(line.indexOf(':')).trimmed().toLower();
    const QByteArray value = line.mid(line.indexOf(':') + 1).trimmed();
    if (name == "content-type")
      answer.contentType = value;
    else if (name == "content-length")
      answer.contentLength = value.toLongLong();
  }
  answer.body = data.mid(headEnd + 4);
  return answer;
}

QString readFeed(RawClient &raw) {
  raw.send(QString("{\"jsonrpc\":\"2.0\",\"id\":900,\"method\":\"ReadString\",\"params\":{\"id\":%1}}")
               .arg(FeedId));
  // Demo values are pushed on the same connection and may come before the answer. The request id
  // 900 sits at the top level of the reply, while a push has its variable id inside params, so the
  // two are not mixed up.
  for (QJsonObject message = raw.next(); !message.isEmpty(); message = raw.next())
    if (message.value("id").toInt() == 900)
      return message.value("result").toString();
  return {};
}

// The next value of the feed that the server pushes, or "" after `timeout`.
QString nextFeedPush(RawClient &raw, std::chrono::milliseconds timeout) {
  // One deadline covers all messages: pushes of other variables use up the time instead of
  // extending it.
  const QDeadlineTimer deadline(timeout);
  while (!deadline.hasExpired()) {
    const QJsonObject message = raw.next(std::chrono::milliseconds(deadline.remainingTime()));
    const QJsonObject params = message.value("params").toObject();
    if (params.value("id").toInt() == FeedId)
      return params.value("value").toString();
  }
  return {};
}

// A path on the site at `port` other than the icon's: one of its articles.
QByteArray articlePath(const Feed &feed, int port) {
  for (const Item &item : feed.items)
    if (QUrl(item.link).port() == port)
      return QUrl(item.link).path().toUtf8();
  return {};
}

// A link that names no port counts as -1, so it would show up as a site of its own.
QSet<int> linkPorts(const Feed &feed) {
  QSet<int> ports;
  for (const Item &item : feed.items)
    ports << QUrl(item.link).port();
  return ports;
}

// Sets environment variables for the processes started while it lives.
class ScopedEnvironment {
public:
  // The old value is saved before the new one is set. Names are kept as pointers, so they must
  // outlive the object, as string literals do; list each name once, because the values are
  // restored in the order they were saved.
  ScopedEnvironment(std::initializer_list<std::pair<const char *, QByteArray>> values) {
    for (const auto &[name, value] : values) {
      // Whether the variable existed is recorded separately, so that one set to an empty string is
      // restored as empty and not removed.
      saved_.push_back({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
      qputenv(name, value);
    }
  }
  ~ScopedEnvironment() {
    for (const Saved &old : saved_)
      old.wasSet ? qputenv(old.name, old.value) : qunsetenv(old.name);
  }

private:
  struct Saved {
    const char *name;
    QByteArray value;
    bool wasSet;
  };
  std::vector<Saved> saved_;
};

} // namespace

// In a German locale and a time zone five and a half hours behind UTC, so that
// day and month names, the offset's sign and its minutes taken from the wrong
// place show.
TEST(ServerDemoFeed, ItemsLinkToSiteIconsThatTheServerServes) {
  SimProcess sim;
  {
    // In the POSIX form of TZ a plus sign means west of Greenwich, so "XST+5:30" is the offset
    // -0530 that the dates must show. The process takes over the environment when it starts, so
    // the block can end right after and leave the test's own settings as they were.
    ScopedEnvironment environment{{"TZ", "XST+5:30"}, {"LANG", "de_DE.UTF-8"}, {"LC_ALL", "de_DE.UTF-8"}};
    ASSERT_TRUE(sim.start({"--demo"})) << sim.errors().toStdString();
  }
  RawClient raw(sim.port());
  ASSERT_TRUE(raw.waitConnected());
  const Feed feed = parseFeed(readFeed(raw));
  ASSERT_TRUE(feed.isRss2);
  EXPECT_FALSE(feed.title.isEmpty());
  EXPECT_FALSE(feed.channelHasLink) << "a reader would show the channel's icon for every item";
  ASSERT_GE(feed.items.size(), 8);

  const QRegularExpression rfc822(
      "^(Mon|Tue|Wed|Thu|Fri|Sat|Sun), \\d\\d (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \\d{4} "
      "\\d\\d:\\d\\d:\\d\\d -0530$");
  // The upper limit for the next date: first the present plus a minute of slack, then the date of
  // the item before. Equal dates pass, and the comparison is between moments, so the differing
  // offsets do not matter.
  QDateTime previous = QDateTime::currentDateTimeUtc().addSecs(60);
  for (const Item &item : feed.items) {
    SCOPED_TRACE(item.link.toStdString());
    EXPECT_FALSE(item.title.isEmpty());
    EXPECT_FALSE(item.description.isEmpty());
    EXPECT_TRUE(rfc822.match(item.pubDate).hasMatch()) << item.pubDate.toStdString();
    const QDateTime published = QDateTime::fromString(item.pubDate, Qt::RFC2822Date);
    EXPECT_LE(published, previous) << "newest first, and not in the future";
    previous = published;
    const QUrl link(item.link);
    EXPECT_EQ(link.scheme(), "http");
    EXPECT_EQ(link.host(), "127.0.0.1");
    EXPECT_NE(link.path(), "/favicon.ico");
  }
  const QDateTime newest = QDateTime::fromString(feed.items.first().pubDate, Qt::RFC2822Date);
  EXPECT_LT(newest.secsTo(QDateTime::currentDateTimeUtc()), 120) << "the newest item is from this minute";

  // Each site is told apart by its port alone, since every link has the host 127.0.0.1.
  const QSet<int> ports = linkPorts(feed);
  ASSERT_EQ(ports.size(), 3) << "three sites";
  QSet<QByteArray> icons;
  for (int port : ports) {
    SCOPED_TRACE(port);
    const HttpAnswer icon = httpGet(quint16(port), "/favicon.ico");
    EXPECT_EQ(icon.status, 200);
    EXPECT_TRUE(icon.contentType == "image/x-icon" || icon.contentType == "image/png")
        << icon.contentType.data();
    EXPECT_EQ(icon.contentLength, icon.body.size());
    EXPECT_TRUE(icon.closed);
    QImage image;
    EXPECT_TRUE(image.loadFromData(icon.body));
    EXPECT_EQ(image.size(), QSize(16, 16));
    icons << icon.body;
    // Only the icon is served. The article path comes from a link in the feed, so even the
    // addresses that the items point to answer 404, with a proper length and a closed connection.
    for (const QByteArray &path : {QByteArray("/"), articlePath(feed, port), QByteArray("/favicon.png")}) {
      const HttpAnswer missing = httpGet(quint16(port), path);
      EXPECT_EQ(missing.status, 404) << path.data();
      EXPECT_EQ(missing.contentLength, missing.body.size());
      EXPECT_TRUE(missing.closed);
    }
  }
  // The set holds the icons' bytes, so two sites with the same icon would leave fewer than three
  // entries.
  EXPECT_EQ(icons.size(), 3) << "each site has its own icon";
}

TEST(ServerDemoFeed, AnotherHeadlineComesFirstAfterAFewSeconds) {
  SimProcess sim;
  ASSERT_TRUE(sim.start({"--demo"}));
  RawClient raw(sim.port());
  ASSERT_TRUE(raw.waitConnected());
  const Feed before = parseFeed(readFeed(raw));
  ASSERT_FALSE(before.items.isEmpty());
  // Waits on the connection that read the first feed, so a push in between is not lost. If none
  // comes, the empty text parses to a feed with isRss2 false, and the next check stops the test
  // before the first item is touched.
  const Feed after = parseFeed(nextFeedPush(raw, 8s));
  ASSERT_TRUE(after.isRss2) << "no new feed within 8 s";
  ASSERT_EQ(after.items.size(), before.items.size());
  EXPECT_NE(after.items.first().title, before.items.first().title);
  EXPECT_EQ(linkPorts(after), linkPorts(before)) << "the sites stay where they are";
}
