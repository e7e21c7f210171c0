#include "util/UFunctions.h"

#include <QCoreApplication>
#include <QImage>
#include <QRectF>
#include <QRegularExpression>
#include <cmath>
#include <gtest/gtest.h>

TEST(TryTextToInt, ReadsDecimalAndEveryHexForm) {
  const struct {
    const char *text;
    std::optional<int> expected;
  } cases[] = {
      {"31", 31},
      {"-31", -31},
      {" 42 ", 42},
      {"+7", 7},
      {"$1F", 31},
      {"0x1F", 31},
      {"0X1f", 31},
      {"x1F", 31},
      {"X1F", 31},
      {"-$1F", -31},
      {"$FFFFFFFF", -1},
      {"2147483647", 2147483647},
      {"-2147483648", INT_MIN},
      {"2147483648", std::nullopt},
      {"abc", std::nullopt},
      {"", std::nullopt},
      {"true", std::nullopt},
      {"12abc", std::nullopt},
      {"$", std::nullopt},
      {"1 2", std::nullopt},
      {"$100000000", std::nullopt},
  };
  for (const auto &c : cases)
    EXPECT_EQ(TryTextToInt(QString::fromUtf8(c.text)), c.expected) << c.text;
}

TEST(LeadingTextToInt, ReadsUpToTheFirstForeignCharacter) {
  const struct {
    const char *text;
    quint32 expected;
  } cases[] = {
      {"1234", 1234},     {"  1234", 1234}, {"1234abc", 1234},   {"", 0},           {"abc", 0},
      {"0x1A2B", 0x1A2B}, {"$ff", 255},     {"-1", 0xFFFFFFFFu}, {"4294967297", 1}, {"0x3a00007", 0x3a00007},
  };
  for (const auto &c : cases)
    EXPECT_EQ(LeadingTextToInt(QString::fromUtf8(c.text)), c.expected) << c.text;
}

TEST(LastPos, FindsTheLastOccurrence) {
  EXPECT_EQ(LastPos(".", "a.b.c"), 4);
  EXPECT_EQ(LastPos(".", "abc"), 0);
  EXPECT_EQ(LastPos("", "abc"), 0);
  EXPECT_EQ(LastPos(".", ""), 0);
  EXPECT_EQ(LastPos(":", "14:05:33"), 6);
  EXPECT_EQ(LastPos("ab", "abcab"), 4);
  EXPECT_EQ(LastPos("abcd", "abc"), 0);
}

namespace {

// Where the turn puts a w x h picture drawn at offset: the bounding box of its
// four corners, each turned clockwise by angle about the origin.
QRectF TurnedCorners(QSizeF size, QPointF offset, double angle) {
  const double a = angle * M_PI / 180, c = std::cos(a), s = std::sin(a);
  double left = 1e9, top = 1e9, right = -1e9, bottom = -1e9;
  for (QPointF p : {offset, offset + QPointF(size.width(), 0), offset + QPointF(0, size.height()),
                    offset + QPointF(size.width(), size.height())}) {
    const double x = p.x() * c - p.y() * s, y = p.x() * s + p.y() * c;
    left = std::min(left, x), top = std::min(top, y), right = std::max(right, x),
    bottom = std::max(bottom, y);
  }
  return QRectF(QPointF(left, top), QPointF(right, bottom));
}

QRect OpaqueBounds(const QImage &image) {
  QRect bounds;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qAlpha(image.pixel(x, y)) >= 128) bounds |= QRect(x, y, 1, 1);
  return bounds;
}

} // namespace

TEST(RotateBitmap, TurnsOntoTheDiagonalSquareAtTheOffsetPoint) {
  const struct {
    QSize source;
    int angle;
    int side;
    QPoint offset; // before the turn carries it along
  } cases[] = {
      {{250, 250}, 5, 354, {22, 0}},                                    // the sticky note: 250 sin 5 = 21.8
      {{250, 250}, 0, 354, {0, 0}},    {{350, 340}, -10, 488, {0, 61}}, // 350 sin 10 = 60.8
      {{485, 373}, 10, 612, {65, 0}},                                   // 373 sin 10 = 64.8
      {{200, 100}, -19, 224, {0, 65}},                                  // 200 sin 19 = 65.1
  };
  for (const auto &c : cases) {
    QImage source(c.source, QImage::Format_ARGB32_Premultiplied);
    source.fill(Qt::red);
    const QImage turned = RotateBitmap(source, c.angle);
    ASSERT_EQ(turned.size(), QSize(c.side, c.side)) << c.angle;
    EXPECT_EQ(turned.format(), QImage::Format_ARGB32_Premultiplied);
    const QRectF expected = TurnedCorners(c.source, c.offset, c.angle) & QRectF(0, 0, c.side, c.side);
    const QRect bounds = OpaqueBounds(turned);
    EXPECT_NEAR(bounds.left(), expected.left(), 1.0) << c.angle;
    EXPECT_NEAR(bounds.top(), expected.top(), 1.0) << c.angle;
    EXPECT_NEAR(bounds.right() + 1, expected.right(), 1.0) << c.angle;
    EXPECT_NEAR(bounds.bottom() + 1, expected.bottom(), 1.0) << c.angle;
    EXPECT_EQ(source.pixel(0, 0), qRgb(255, 0, 0)) << "the source is left as it was";
  }
}

// The alpha-weighted centre of a picture's pixels.
QPointF Centroid(const QImage &image) {
  double sx = 0, sy = 0, total = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const double a = qAlpha(image.pixel(x, y));
      sx += a * (x + 0.5), sy += a * (y + 0.5), total += a;
    }
  return QPointF(sx / total, sy / total);
}

TEST(RotateBitmap, TheOffsetIsRoundedHalfToEvenAndTurnsWithThePicture) {
  // A 4 x 4 block in the source's top-left corner lands where the turn takes
  // the offset point plus (2, 2); the rounding of the offset moves it by
  // whole pixels, which the centre shows.
  const struct {
    QSize source;
    int angle;
    QPointF offset;
  } cases[] = {
      {{250, 250}, 5, {22, 0}}, // 21.79 rounds up
      {{250, 130}, 5, {11, 0}}, // 130 sin 5 = 11.33 rounds down
      {{350, 340}, -10, {0, 61}},
      {{40, 40}, 0, {0, 0}},
  };
  for (const auto &c : cases) {
    QImage source(c.source, QImage::Format_ARGB32_Premultiplied);
    source.fill(Qt::transparent);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x)
        source.setPixel(x, y, 0xFFFF0000);
    const QPointF p = c.offset + QPointF(2, 2);
    const double a = c.angle * M_PI / 180;
    const QPointF expected(p.x() * std::cos(a) - p.y() * std::sin(a),
                           p.x() * std::sin(a) + p.y() * std::cos(a));
    const QPointF centre = Centroid(RotateBitmap(source, c.angle));
    EXPECT_NEAR(centre.x(), expected.x(), 0.3) << c.angle << " " << c.source.height();
    EXPECT_NEAR(centre.y(), expected.y(), 0.3) << c.angle << " " << c.source.height();
  }
}

TEST(RotateBitmap, UnturnedSourceIsCopiedPixelForPixel) {
  QImage source(30, 40, QImage::Format_ARGB32_Premultiplied);
  source.fill(Qt::transparent);
  source.setPixel(0, 0, 0xFF0000FF);
  source.setPixel(29, 39, 0x80400000);
  const QImage turned = RotateBitmap(source, 0);
  EXPECT_EQ(turned.copy(0, 0, 30, 40), source);
  EXPECT_EQ(turned.pixel(30, 0), 0u);
  EXPECT_EQ(turned.pixel(0, 40), 0u);
}

TEST(RotateBitmap, NothingToTurnOrTooLargeGivesNull) {
  EXPECT_TRUE(RotateBitmap(QImage(), 5).isNull());
  // A diagonal of 9000 would be a canvas of 81 million pixels.
  QImage longer(9000, 1, QImage::Format_ARGB32_Premultiplied);
  longer.fill(Qt::white);
  EXPECT_TRUE(RotateBitmap(longer, 0).isNull());
  QImage dot(1, 1, QImage::Format_ARGB32_Premultiplied);
  dot.fill(Qt::white);
  EXPECT_EQ(RotateBitmap(dot, INT_MIN).size(), QSize(1, 1)) << "any angle the settings file holds";
}

TEST(ContainsChar, ComparesEachCharacterAndUpperCasesOnRequest) {
  const struct {
    char16_t c;
    const char *set;
    bool caseInsensitive, expected;
  } cases[] = {
      {u'3', "0123456789", true, true}, {u'a', "0123456789", true, false}, {u'a', "ABC", true, true},
      {u'a', "ABC", false, false},      {u'x', "", true, false},           {u'-', "0123456789", true, false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(ContainsChar(QChar(c.c), QString::fromLatin1(c.set), c.caseInsensitive), c.expected) << c.set;
  EXPECT_TRUE(PassesNumericFilter(QChar(8)));
  EXPECT_TRUE(PassesNumericFilter(u'0'));
  EXPECT_FALSE(PassesNumericFilter(QChar(0x16))); // the paste shortcut
}

TEST(VersionText, OnlyThisProgramsOwnFileHasAVersion) {
  const QString self = QCoreApplication::applicationFilePath();
  EXPECT_TRUE(
      QRegularExpression(QStringLiteral("^\\d+\\.\\d+(\\.[1-9]\\d*)?$")).match(VersionText(self)).hasMatch())
      << VersionText(self).toStdString();
  EXPECT_EQ(VersionText(QStringLiteral("/bin/sh")), QString());
  EXPECT_EQ(VersionText(self + QStringLiteral(".missing")), QString());
}

TEST(RFC822ToDateTime, ReadsTheFixedFieldsAndZones) {
  const struct {
    const char *text;
    QDateTime universal;
  } cases[] = {
      {"Tue, 04 Dec 2012 18:30:00 +0100", QDateTime(QDate(2012, 12, 4), QTime(17, 30), Qt::UTC)},
      {"Tue, 04 Dec 2012 18:30:00 -0230", QDateTime(QDate(2012, 12, 4), QTime(21, 0), Qt::UTC)},
      {"Tue, 04 Dec 2012 18:30:00 GMT", QDateTime(QDate(2012, 12, 4), QTime(18, 30), Qt::UTC)},
      {"Sat, 01 Dec 2012 00:00:00 EST", QDateTime(QDate(2012, 12, 1), QTime(5, 0), Qt::UTC)},
      {"Sat, 01 Dec 2012 00:00:00 A", QDateTime(QDate(2012, 12, 1), QTime(1, 0), Qt::UTC)},
      {"Sat, 01 Dec 2012 00:00:00 Y", QDateTime(QDate(2012, 11, 30), QTime(12, 0), Qt::UTC)},
      {"Sat, 01 Dec 2012 00:00:00 PDT", QDateTime(QDate(2012, 12, 1), QTime(7, 0), Qt::UTC)},
      {"Mon, 05 Jan 12 10:00:00 GMT",
       QDateTime(QDate(12, 1, 5), QTime(10, 0), Qt::UTC)}, // the year as it reads
      {"Thu, 06 Dec 2012 10:30 GMT", QDateTime(QDate(2012, 12, 6), QTime(10, 30), Qt::UTC)},    // no seconds
      {"Thu, 06 Dec 2012 10:30:15", QDateTime(QDate(2012, 12, 6), QTime(10, 30, 15), Qt::UTC)}, // no zone
      {"Fri,  7 Dec 2012 08:00:00 UT", QDateTime(QDate(2012, 12, 7), QTime(8, 0), Qt::UTC)}, // blank for zero
  };
  // The same moments under two zones, one with a half-hour offset: the wall
  // clock differs, the moment does not.
  const QByteArray saved = qgetenv("TZ");
  for (const char *zone : {"Europe/Berlin", "America/St_Johns"}) {
    qputenv("TZ", zone);
    tzset();
    for (const auto &c : cases) {
      const QDateTime read = RFC822ToDateTime(QString::fromLatin1(c.text));
      EXPECT_EQ(read.timeSpec(), Qt::LocalTime) << c.text;
      EXPECT_EQ(read.toUTC(), c.universal)
          << zone << ": " << c.text << " read as " << read.toUTC().toString().toStdString();
      EXPECT_EQ(read.time(), c.universal.toLocalTime().time()) << zone << ": " << c.text;
    }
  }
  if (saved.isNull())
    qunsetenv("TZ");
  else
    qputenv("TZ", saved);
  tzset();
}

TEST(FaviconUrl, TheLinksHostAndSchemeOnly) {
  const struct {
    const char *link;
    const char *url; // empty: no icon is asked for
  } cases[] = {
      {"http://news.example/a/b?c=d", "http://news.example/favicon.ico"},
      {"http://news.example:8080/x", "http://news.example:8080/favicon.ico"},
      {"https://secure.example/x", "https://secure.example/favicon.ico"},
      {"https://secure.example:8443", "https://secure.example:8443/favicon.ico"},
      {"HTTPS://Mixed.Example/Path", "https://mixed.example/favicon.ico"},
      {"news.example/path", "http://news.example/favicon.ico"}, // no scheme: http
      {"  http://padded.example/  ", "http://padded.example/favicon.ico"},
      {"http://user:secret@login.example/", "http://login.example/favicon.ico"}, // no credentials sent
      {"http://query.example?x=1", "http://query.example/favicon.ico"},
      {"http://[::1]:9000/x", "http://[::1]:9000/favicon.ico"},
      {"http://a.example/r?to=https://b.example/", "http://a.example/favicon.ico"}, // the first scheme counts
      {"https://a.example/r?to=http://b.example/", "https://a.example/favicon.ico"},
      {"", ""},
      {"http:///nohost", ""},
      {"http://bad host/", ""},
      {"http://port.example:notaport/", ""},
  };
  for (const auto &c : cases)
    EXPECT_EQ(FaviconUrl(QString::fromLatin1(c.link)).toString().toStdString(), c.url) << c.link;
}

TEST(FindChildNode, FirstChildByLocalNameIgnoringAsciiCase) {
  TXmlNode item{"item", "item", {}, {{"dc:Title", "Title", "first", {}}, {"title", "title", "second", {}}}};
  const TXmlNode *found = FindChildNode(item, u"TITLE");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->Text, "first");
  EXPECT_EQ(FindChildNode(item, u"dc:title"), nullptr) << "prefixes are not part of the name";
  EXPECT_EQ(FindChildNode(item, u"titl"), nullptr);
  EXPECT_FALSE(SameNameIgnoringCase(u"é", u"É")) << "only ASCII letters are folded";
  EXPECT_EQ(LocalNameOf(u"a:b"), u"b");
  EXPECT_EQ(LocalNameOf(u"plain"), u"plain");
}

TEST(RFC822ToDateTime, RefusesEverythingElseWithItsMessage) {
  const char *refused[] = {
      "Tue 04 Dec 2012 18:30:00 GMT",    // no comma
      "tue, 04 Dec 2012 18:30:00 GMT",   // day names with case
      "Mon, 5 Jan 2012 10:00:00 GMT",    // a one-digit day must be padded
      "Tue, 04 DEC 2012 18:30:00 GMT",   // month names with case
      "Thu, 06 Dec 2012 10:30 +0100",    // without seconds the zone field reads "00"
      "Tue, 04 Dec 2012 18:30:00 XYZ",   // no such zone
      "Tue, 04 Dec 2012 18:30:00 +01x0", // offset minutes not a number
      "Tue, 04 Dec 2012 1x:30:00 GMT",   "2012-12-04T18:30:00Z", "",
  };
  for (const char *text : refused) {
    try {
      RFC822ToDateTime(QString::fromLatin1(text));
      ADD_FAILURE() << "read: " << text;
    } catch (const EConvertError &e) {
      EXPECT_EQ(
          QString::fromUtf8(e.what()),
          QStringLiteral("\"%1\" ist keine g\u00FCltige RFC822-Datums-/Zeitangabe").arg(QLatin1String(text)));
    }
  }
  // An impossible date or time of day fails where it is encoded.
  EXPECT_THROW(RFC822ToDateTime(QStringLiteral("Sat, 31 Feb 2012 10:00:00 GMT")), EConvertError);
  EXPECT_THROW(RFC822ToDateTime(QStringLiteral("Sat, 01 Dec 2012 24:00:00 GMT")), EConvertError);
}

TEST(RFC822ToDateTime, LocalTimeFollowsTheRulesOfTheDateItself) {
  const QByteArray saved = qgetenv("TZ");
  qputenv("TZ", "Europe/Berlin");
  tzset();
  // Summer time in July, standard time in December, whatever today is.
  EXPECT_EQ(RFC822ToDateTime(QStringLiteral("Sun, 01 Jul 2012 12:00:00 GMT")).time(), QTime(14, 0));
  EXPECT_EQ(RFC822ToDateTime(QStringLiteral("Sat, 01 Dec 2012 12:00:00 GMT")).time(), QTime(13, 0));
  if (saved.isNull())
    qunsetenv("TZ");
  else
    qputenv("TZ", saved);
  tzset();
}
