// Reading feed texts into items: the reading rules over small feeds, the
// feeds of tests/data/feeds as sites write them, and texts built to hurt.

#include "KindsTestSupport.h"
#include "widgets/kinds/FeedReader.h"

#include <QFile>
#include <QTimeZone>

using namespace kinds_test;

namespace {

// Decodes the file as UTF-8. A file that does not open fails the test but does not stop it: the
// caller goes on with an empty text, which ReadFeed accepts as a feed without items.
// ORVO_TEST_DATA has to be a string literal, since it is joined to the path at compile time.
QString FeedFile(const QString &name) {
  QFile file(QStringLiteral(ORVO_TEST_DATA "/feeds/") + name);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
  return QString::fromUtf8(file.readAll());
}

QStringList Titles(const QList<TItem> &items) {
  QStringList titles;
  for (const TItem &item : items) titles << item.Title;
  return titles;
}

// rootAttributes is pasted straight after "<rss", so it must bring its own leading space. No
// namespace is declared here, so prefixed elements in a body use undeclared prefixes, which the
// reader has to accept.
QString Rss(const QString &channelBody, const QString &rootAttributes = QStringLiteral(" version=\"2.0\"")) {
  return "<rss" + rootAttributes + "><channel>" + channelBody + "</channel></rss>";
}

// One text with both results of ReadFeed. The two are independent: well-formed XML of another kind
// or version gives true with no titles, while text that is not well-formed gives false.
struct TRuleCase {
  const char *name;
  QString text;
  bool read;           // ReadFeed's answer
  QStringList titles;  // of the items read, in order
};

} // namespace

TEST(FeedReaderTest, ReadingRules) {
  const QString two = "<item><title>A</title></item><item><title>B</title></item>";
  // Names are matched differently by level: the root must be exactly "rss" and an item exactly
  // "item", but the channel and the fields inside an item match in any case. The version is
  // compared as text, so "2.00" is not "2.0", and a missing version is accepted.
  const TRuleCase cases[] = {
      {"version 2.0", Rss(two), true, {"A", "B"}},
      {"no version", Rss(two, ""), true, {"A", "B"}},
      {"version 0.91", Rss(two, " version=\"0.91\""), true, {}},
      {"version 2.00", Rss(two, " version=\"2.00\""), true, {}},
      {"root RSS in capitals", "<RSS version=\"2.0\"><channel>" + two + "</channel></RSS>", true, {}},
      {"prefixed root", "<x:rss xmlns:x=\"urn:x\"><channel>" + two + "</channel></x:rss>", true, {}},
      {"RDF document", "<rdf:RDF xmlns:rdf=\"urn:rdf\"><channel>" + two + "</channel></rdf:RDF>", true, {}},
      {"Atom document", "<feed xmlns=\"http://www.w3.org/2005/Atom\"><entry><title>A</title></entry></feed>", true, {}},
      {"empty text", "", true, {}},
      {"no channel", "<rss version=\"2.0\">" + two + "</rss>", true, {}},
      {"CHANNEL in capitals", "<rss><CHANNEL>" + two + "</CHANNEL></rss>", true, {"A", "B"}},
      {"first channel only", "<rss><channel>" + two + "</channel><channel><item><title>C</title></item></channel></rss>",
       true, {"A", "B"}},
      {"Item and rss:item skipped",
       Rss("<Item><title>X</title></Item><rss:item><title>Y</title></rss:item><item><title>A</title></item>"), true,
       {"A"}},
      {"TITLE and dc:title count, the first wins",
       Rss("<item><TITLE>A</TITLE><title>no</title></item><item><dc:title>B</dc:title><title>no</title></item>"),
       true, {"A", "B"}},
      {"other channel children skipped",
       Rss("<title>Feed</title><image><title>Logo</title></image><item><title>A</title></item>"), true, {"A"}},
      {"item in item is not an item", Rss("<item><title>A</title><item><title>B</title></item></item>"), true, {"A"}},
      {"not XML", "### Variable 110 does not exist", false, {}},
      {"broken after the items", Rss(two) + "<trailing>", false, {}},
      {"unclosed element", "<rss><channel><item><title>A</title></item>", false, {}},
  };
  for (const TRuleCase &c : cases) {
    // The list starts with one stale item, so the cases expecting no titles also prove that
    // ReadFeed empties the caller's list, even when it returns false. In "broken after the items",
    // A and B come before the error and still must not be handed out.
    QList<TItem> items(1);
    items[0].Title = QStringLiteral("stale");
    EXPECT_EQ(ReadFeed(c.text, items), c.read) << c.name;
    EXPECT_EQ(Titles(items), c.titles) << c.name;
  }
}

TEST(FeedReaderTest, FieldsAndChannelLink) {
  QList<TItem> items;
  ASSERT_TRUE(ReadFeed(Rss("<atom:link href=\"x\"/><link>http://a.example/</link>"
                           "<item><title>T</title><description><![CDATA[<b>D</b>]]></description>"
                           "<link>http://b.example/x</link><pubDate>Tue, 04 Dec 2012 18:30:00 GMT</pubDate></item>"),
                       items));
  ASSERT_EQ(items.size(), 1);
  EXPECT_EQ(items[0].Title, "T");
  EXPECT_EQ(items[0].Description, "<b>D</b>");
  EXPECT_EQ(items[0].Link, "http://b.example/x");
  // QDateTime compares moments, so this holds in whichever time zone the date was read.
  EXPECT_EQ(items[0].PubDate, QDateTime(QDate(2012, 12, 4), QTime(18, 30), QTimeZone::utc()));
  // The first child named link counts whatever its prefix: here an empty one.
  EXPECT_EQ(items[0].ChannelLink, QString());

  // The channel link is stored in each item, so items read before the link must still receive it.
  ASSERT_TRUE(ReadFeed(Rss("<item><title>T</title></item><link>http://late.example/</link>"), items));
  EXPECT_EQ(items[0].ChannelLink, "http://late.example/") << "a link after the items still counts";
  ASSERT_TRUE(ReadFeed(Rss("<item><title>T</title></item>"), items));
  // No link at all leaves the optional without a value, unlike the empty link above, which holds
  // an empty string.
  EXPECT_FALSE(items[0].ChannelLink.has_value());
}

// An item that lacks a child keeps its place with that field empty.
TEST(FeedReaderTest, MissingElementsGiveEmptyFields) {
  QList<TItem> items;
  ASSERT_TRUE(ReadFeed(FeedFile("missing-elements.xml"), items));
  ASSERT_EQ(items.size(), 5);
  EXPECT_EQ(items[0].Title, "");
  EXPECT_EQ(items[0].Description, "No title on this one.");
  EXPECT_EQ(items[1].Description, "");
  EXPECT_EQ(items[2].Link, "");
  EXPECT_EQ(items[3].Title, "No date");
  // A missing date is an invalid QDateTime, so code that uses PubDate must check isValid first.
  EXPECT_FALSE(items[3].PubDate.isValid());
  EXPECT_TRUE(items[2].PubDate.isValid());
  EXPECT_EQ(items[4].Title, "");
  EXPECT_EQ(items[4].ChannelLink, "http://allotment.example/");
}

// A date that does not convert leaves the item in the feed, undated.
TEST(FeedReaderTest, DatesThatDoNotConvertKeepTheirItems) {
  QList<TItem> items;
  ASSERT_TRUE(ReadFeed(FeedFile("date-forms.xml"), items));
  ASSERT_EQ(items.size(), 12);
  // The moment 18:30 UTC; 3600 seconds less is 17:30 UTC, which is what 18:30 +0100 means.
  const QDateTime utc1830(QDate(2012, 12, 4), QTime(18, 30), QTimeZone::utc());
  // An empty entry is an invalid QDateTime and equals another invalid one, so it stands for an
  // item kept without a date. The year 12 is taken as written, not as 2012.
  const QDateTime expected[] = {
      utc1830.addSecs(-3600), utc1830, {}, QDateTime(QDate(12, 1, 5), QTime(10, 0), QTimeZone::utc()),
      QDateTime(QDate(2012, 12, 6), QTime(10, 30), QTimeZone::utc()), {}, {}, {}, {},
      QDateTime(QDate(2012, 11, 30), QTime(12, 0), QTimeZone::utc()), {}, {}};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(items[i].PubDate, expected[i]) << items[i].Title.toStdString();
}

// Elements inside a field give their text; surrounding white space goes.
TEST(FeedReaderTest, MarkupAndWhiteSpace) {
  QList<TItem> items;
  ASSERT_TRUE(ReadFeed(FeedFile("html-descriptions.xml"), items));
  ASSERT_EQ(items.size(), 4);
  EXPECT_EQ(items[0].Description, "<p>Soldering <b>evening</b> on Friday.</p>") << "escaped markup is text";
  EXPECT_EQ(items[1].Title, "Markup in CDATA & friends");
  EXPECT_EQ(items[1].Description, "<p>Bring <i>your own</i> boards.</p>");
  EXPECT_EQ(items[2].Title, "Markup as elements too");
  // The text inside child elements is joined into the surrounding text and the tags are dropped,
  // whereas escaped or CDATA markup keeps its tags.
  EXPECT_EQ(items[2].Description, "Three new lathes, see them.");
  EXPECT_EQ(items[3].Title, "Title with white space around");
  EXPECT_EQ(items[3].Description, "Description with blank lines around.");
}

// The text arrives already decoded; a prolog naming another encoding must
// not make the reader decode it a second time.
TEST(FeedReaderTest, PrologEncodingOfDecodedText) {
  QFile file(QStringLiteral(ORVO_TEST_DATA "/feeds/latin1-prolog.xml"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  QList<TItem> items;
  // The bytes become a QString here, so the encoding named in the prolog no longer applies. If the
  // text were passed on as UTF-8 and then read as Latin-1, "ü" (bytes C3 BC) would come out as
  // "Ã¼".
  ASSERT_TRUE(ReadFeed(QString::fromLatin1(file.readAll()), items));
  ASSERT_EQ(items.size(), 1);
  EXPECT_EQ(items[0].Title, QStringLiteral("Frühstück ab sieben ½ Preis"));
  EXPECT_EQ(items[0].Description, QStringLiteral("Grüße aus der Backstube."));
}

TEST(FeedReaderTest, HttpsLinksAreKept) {
  QList<TItem> items;
  ASSERT_TRUE(ReadFeed(FeedFile("https-links.xml"), items));
  ASSERT_EQ(items.size(), 2);
  EXPECT_EQ(items[0].Link, "https://weather.harbour.example:8443/tides/spring");
  EXPECT_FALSE(items[0].ChannelLink.has_value());
}

TEST(FeedReaderTest, LargeFeedKeepsEveryItemInOrder) {
  QString body;
  // 57 characters repeated 60 times make 3420 per description, and 900 of those make 3,078,000,
  // enough for the size check below.
  const QString words = QStringLiteral("Lorem ipsum dolor sit amet, consectetur adipiscing elit. ").repeated(60);
  // The first arg fills both %1 markers, in title and link. The filler words contain no percent
  // sign, so the last arg can only meet %3.
  for (int i = 0; i < 900; ++i)
    body += QStringLiteral("<item><title>Item %1</title><description>%2</description>"
                           "<link>http://site%3.example/%1</link><pubDate>Tue, 15 Dec 2026 10:00:00 GMT</pubDate></item>")
                .arg(i)
                .arg(words)
                .arg(i % 7);
  const QString feed = Rss(body);
  ASSERT_GT(feed.size(), 3'000'000);
  QList<TItem> items;
  ASSERT_TRUE(ReadFeed(feed, items));
  ASSERT_EQ(items.size(), 900);
  EXPECT_EQ(items[0].Title, "Item 0");
  EXPECT_EQ(items[899].Title, "Item 899");
  // 899 % 7 is 3, hence site3.
  EXPECT_EQ(items[899].Link, "http://site3.example/899");
}

// Texts built to cost a reader time or memory end with no items; nothing
// outside the text is ever read.
TEST(FeedReaderTest, HostileTextsEndWithNoItems) {
  // One list serves all three texts, and each refusal must leave it empty.
  QList<TItem> items;
  EXPECT_FALSE(ReadFeed(FeedFile("billion-laughs.xml"), items));
  EXPECT_TRUE(items.isEmpty());

  // This text is well-formed, so the false must come from a limit on the reader's side and not
  // from a syntax error. A million open elements would exhaust the stack of a reader that recursed
  // once per level.
  const int depth = 1'000'000;
  const QString deep = "<rss><channel><item><title>" + QStringLiteral("<a>").repeated(depth) + "x" +
                       QStringLiteral("</a>").repeated(depth) + "</title></item></channel></rss>";
  EXPECT_FALSE(ReadFeed(deep, items));
  EXPECT_TRUE(items.isEmpty());

  // Not XML from its first character, but 50 million characters long: size must not change the
  // answer.
  const QString huge = QStringLiteral("### ") + QString(50'000'000, u'x');
  EXPECT_FALSE(ReadFeed(huge, items));
  EXPECT_TRUE(items.isEmpty());
}

TEST(FeedReaderTest, ExternalEntitiesAreNeverFetched) {
  QList<TItem> items;
  // The result is ignored on purpose: refusing the feed and reading it without the entity are both
  // acceptable. After a refusal the list is empty and the loop checks nothing.
  ReadFeed(FeedFile("external-entity.xml"), items);
  for (const TItem &item : items) {
    // "root:" is how a Unix password file usually begins, so finding it in a title would mean a
    // local file had been read.
    EXPECT_FALSE(item.Title.contains("root:")) << item.Title.toStdString();
    EXPECT_TRUE(item.Description.isEmpty());
  }
}

// An element text past the reader's bound is cut, not kept whole.
TEST(FeedReaderTest, LongFieldsAreCut) {
  QList<TItem> items;
  ASSERT_TRUE(ReadFeed(Rss("<item><description>" + QString(5'000'000, u'y') + "</description></item>"), items));
  ASSERT_EQ(items.size(), 1);
  // The bound is 65,536 QChars, counted in UTF-16 units and not in bytes. Unlike too deep nesting,
  // too long a text does not fail the feed: ReadFeed returns true and the item stays.
  EXPECT_EQ(items[0].Description.size(), 64 * 1024);
}
