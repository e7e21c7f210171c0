// The news feed kind drawn offscreen: the panel's geometry and colours, when
// it reads and when it keeps its picture, and site icons that arrive from a
// web server on loopback after the rows are drawn.

#include "../../net/HttpTestServer.h"
#include "KindsTestSupport.h"
#include "net/FaviconCache.h"
#include "widgets/kinds/UWgtRSS.h"

#include <QBuffer>

using namespace kinds_test;
using namespace http_test;

namespace {

// Builds an RSS text with the given number of numbered items. A null channelLink leaves the
// channel's link element out, while a null itemLink still gives each item an empty one. The first
// arg() fills both %1 markers, so %2 is left for the link.
QString Feed(int items, const QString &channelLink = QString(), const QString &itemLink = QString()) {
  QString body = channelLink.isNull() ? QString() : "<link>" + channelLink + "</link>";
  for (int i = 0; i < items; ++i)
    body += QStringLiteral("<item><title>Headline %1</title><description>Words of item %1 that may wrap onto "
                           "a second line of the description box.</description><link>%2</link></item>")
                .arg(i)
                .arg(itemLink);
  return "<rss version=\"2.0\"><channel>" + body + "</channel></rss>";
}

QByteArray Png(QColor colour) {
  QImage image(16, 16, QImage::Format_ARGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

class RSSTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { RegisterResourceFonts(); }
  void SetUp() override {
    PlaceOnScreen(Widget);
    Widget.SetIconSource(&Icons);
    // Push sends under this same id; with another id here the widget would ignore the feeds the
    // tests send.
    Widget.FeedVar1 = 110;
  }
  void Push(const QString &feed) { Widget.VariableChanged(110, feed); }

  // Declared before Widget, so it is destroyed after it: the widget holds a pointer to this cache
  // from SetUp on.
  TFaviconCache Icons;
  TWgtRSS Widget{QStringLiteral("127.0.0.1"), 1};
};

} // namespace

TEST_F(RSSTest, DefaultsAndRowGeometry) {
  EXPECT_EQ(Widget.TypeName, "RSS");
  EXPECT_TRUE(Widget.IsStatic);
  EXPECT_EQ(Widget.Name, "Widget");
  EXPECT_EQ(QSize(Widget.Width, Widget.Height), QSize(300, 60));
  EXPECT_EQ(Widget.ItemCount, 8);
  EXPECT_TRUE(Widget.Surface.isNull()) << "nothing is drawn before a reading";

  // The height is 36 above the first row, 63 for each of the eight rows and 10 below: 36 + 504 +
  // 10 = 550.
  Push(Feed(8));
  const QImage &s = Widget.Surface;
  ASSERT_EQ(s.size(), QSize(300, 550));
  EXPECT_EQ(Stored(s, 0, 0), TWgtRSS::PanelFrame);
  EXPECT_EQ(Stored(s, 299, 549), TWgtRSS::PanelFrame);
  EXPECT_EQ(Stored(s, 5, 20), TWgtRSS::PanelFill);
  for (int k = 0; k < 8; ++k) {
    // Rows are 60 high and 63 apart. The rectangle's last column is 10 + 279 - 1 = 288, so the
    // outline's right edge shows at 289, and y + 62 is the last line before the next row.
    const int y = 36 + 63 * k;
    EXPECT_EQ(Widget.RowRect(k), QRect(10, y, 279, 60)) << k;
    EXPECT_EQ(Stored(s, 10, y + 30), TWgtRSS::RowFrame) << k;
    EXPECT_EQ(Stored(s, 289, y + 30), TWgtRSS::RowFrame) << k; // the outline covers one pixel more
    EXPECT_EQ(Stored(s, 12, y + 2), TWgtRSS::RowFill) << k;
    EXPECT_EQ(Stored(s, 24, y + 14), TWgtRSS::RowFill) << "the icon square stays empty without icon";
    EXPECT_EQ(Stored(s, 150, y + 62), TWgtRSS::PanelFill) << "the gap between rows";
  }
}

// Title and description land in their boxes: the title's first line only,
// the description's first two lines.
TEST_F(RSSTest, TextsStayInTheirBoxes) {
  Push(Feed(1));
  // The same panel and row from an item without title or description. Comparing against it leaves
  // the text alone as the difference, whatever the frames and fills look like.
  const QImage empty = [&] {
    TWgtRSS blank(QStringLiteral("127.0.0.1"), 1);
    blank.SetIconSource(&Icons);
    blank.VariableChanged(0, "<rss><channel><item/></channel></rss>");
    return blank.Surface;
  }();
  const QRect ink = Difference(Widget.Surface, empty);
  EXPECT_TRUE(QRect(36, 43, 236, 16 + 30 + 5).contains(ink) || QRect(17, 43, 265, 53).contains(ink));
  EXPECT_GE(ink.top(), 43);
  EXPECT_LE(ink.bottom(), 36 + 28 + 30);
  EXPECT_GE(ink.left(), 17);
  EXPECT_LE(ink.right(), 17 + 265);
  // Bold white title pixels right of the icon square, in the title box.
  const QRect title = Difference(Widget.Surface.copy(0, 43, 300, 16), empty.copy(0, 43, 300, 16));
  // The strip from y 43, 16 high, holds the title line alone, so its leftmost changed pixel must
  // clear the icon square that ends before x 36.
  EXPECT_GE(title.left(), 36);
  EXPECT_TRUE(HasPixel(Widget.Surface, 0xFFFFFFFF));
}

// The height follows ItemCount alone, 46 + 63 per row: 2 gives 172, and 8 gives 550 even when only
// three items came. A negative count acts like 0. The rows drawn are the smaller of ItemCount and
// the items in the feed.
TEST_F(RSSTest, ItemCountSizesThePanelAndLimitsTheRows) {
  const struct {
    int itemCount, items, height, rowsDrawn;
  } cases[] = {{0, 5, 46, 0}, {8, 3, 550, 3}, {8, 12, 550, 8}, {2, 2, 172, 2}, {-1, 3, 46, 0}};
  for (const auto &c : cases) {
    Widget.ItemCount = c.itemCount;
    Push(Feed(c.items));
    ASSERT_EQ(Widget.Surface.size(), QSize(300, c.height)) << c.itemCount << " " << c.items;
    EXPECT_EQ(Widget.Items.size(), c.items) << "every item is kept, drawn or not";
    for (int k = 0; k < qMax(c.itemCount, 0); ++k) {
      // Two pixels inside row k's corner: row colour where an item is drawn, bare panel where the
      // space is reserved but no item fills it.
      const QRgb at = Stored(Widget.Surface, 12, 38 + 63 * k);
      EXPECT_EQ(at, k < c.rowsDrawn ? TWgtRSS::RowFill : TWgtRSS::PanelFill) << c.itemCount << " row " << k;
    }
  }
}

TEST_F(RSSTest, StyleChangesNothingVisible) {
  Push(Feed(3));
  const QImage before = Widget.Surface;
  Widget.Style = 7;
  Widget.Render();
  EXPECT_EQ(Widget.Surface, before);
}

TEST_F(RSSTest, OtherVariablesAndTextsThatAreNoFeedKeepThePicture) {
  Push(Feed(3));
  const QImage before = Widget.Surface;
  // The first push has set the flag. Cleared here, it shows that neither the foreign id nor the
  // plain text led to a redraw.
  Widget.Changed = false;
  Widget.VariableChanged(111, Feed(1));
  EXPECT_EQ(Widget.FeedText, Feed(3));
  Push(QStringLiteral("### Server offline"));
  EXPECT_FALSE(Widget.Changed);
  EXPECT_EQ(Widget.Surface, before);
  EXPECT_EQ(Widget.Items.size(), 3) << "the items on the screen stay";
  // A document that is no feed reads as no items: the bare panel.
  Push(QStringLiteral("<feed><entry/></feed>"));
  // Unlike the plain text above, this is well-formed XML, so it replaces the picture although it
  // holds no rss items.
  EXPECT_TRUE(Widget.Changed);
  EXPECT_EQ(Stored(Widget.Surface, 12, 38), TWgtRSS::PanelFill);
}

// The rows are drawn at once; the icons follow when they have arrived.
TEST_F(RSSTest, IconsArriveAfterTheRows) {
  // Answers each request with a red icon, so any red in the icon square must have come over the
  // network.
  TServer site([](const QByteArray &) { return Response(200, Png(Qt::red)); });
  ASSERT_TRUE(site.Listen());
  Push(Feed(2, QString(), QStringLiteral("http://127.0.0.1:%1/story").arg(site.Port())));
  EXPECT_EQ(Stored(Widget.Surface, 24, 50), TWgtRSS::RowFill) << "no waiting for the icon";
  // Cleared after the rows are drawn, so the next time it is set the cause is the icon's arrival
  // and not the push.
  Widget.Changed = false;
  ASSERT_TRUE(WaitUntil([&] { return Widget.Changed; }));
  EXPECT_EQ(Stored(Widget.Surface, 24, 50), 0xFFFF0000u);
  EXPECT_EQ(Stored(Widget.Surface, 24, 50 + 63), 0xFFFF0000u);
  // Both items link to the same host and port, so the second row's icon comes from the same single
  // request.
  EXPECT_EQ(site.Heads.size(), 1) << "one download for the site's items together";
}

// The channel's site stands for every item; when it gives no icon, each
// item's own site is asked.
TEST_F(RSSTest, ChannelIconFirstThenTheItemsOwn) {
  // Three servers on ports of their own count as three sites, and each icon's colour tells which
  // one was used.
  TServer channel([](const QByteArray &) { return Response(200, Png(Qt::blue)); });
  TServer item([](const QByteArray &) { return Response(200, Png(Qt::green)); });
  TServer broken([](const QByteArray &) { return Response(404, ""); });
  ASSERT_TRUE(channel.Listen() && item.Listen() && broken.Listen());
  auto link = [](const TServer &server) { return QStringLiteral("http://127.0.0.1:%1/").arg(server.Port()); };

  Push(Feed(1, link(channel), link(item)));
  // Waits for the pixel and not for Changed, which the push itself has already set when it drew
  // the rows.
  ASSERT_TRUE(WaitUntil([&] { return Stored(Widget.Surface, 24, 50) != TWgtRSS::RowFill; }));
  EXPECT_EQ(Stored(Widget.Surface, 24, 50), 0xFF0000FFu);
  EXPECT_TRUE(item.Heads.isEmpty());

  Push(Feed(1, link(broken), link(item)));
  // This works only because the second push draws the icon square empty again. Blue left over from
  // the first feed would end the wait at once and fail the colour check below.
  ASSERT_TRUE(WaitUntil([&] { return Stored(Widget.Surface, 24, 50) != TWgtRSS::RowFill; }));
  EXPECT_EQ(Stored(Widget.Surface, 24, 50), 0xFF00FF00u);
}
