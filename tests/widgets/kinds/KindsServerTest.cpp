// The kinds against a real orvotron-sim: values pulled by Refresh (asked, and
// answered through the event loop) and pushed through the change notifications.

#include "KindsTestSupport.h"
#include "kelvo/kelvo.h"
#include "widgets/ServerAccess.h"
#include "widgets/kinds/UWgtImage.h"
#include "widgets/kinds/UWgtLCD.h"
#include "widgets/kinds/UWgtNotiz.h"
#include "widgets/kinds/UWgtPolaroid.h"
#include "widgets/kinds/UWgtRSS.h"
#include "widgets/kinds/UWgtText.h"
#include "widgets/kinds/UWgtTextbox.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTcpServer>
#include <QThread>

using namespace kinds_test;

namespace {

// $ORVO_BIN/orvotron-sim, else the one built with the tests.
QString SimBinary() {
  const QString bin = qEnvironmentVariable("ORVO_BIN");
  return bin.isEmpty() ? QStringLiteral(ORVO_SIM_PATH) : bin + "/orvotron-sim";
}

// Runs the event loop on the test's own thread between checks, so work queued for this thread is
// done while the test waits. The condition is checked before the clock, so one that already holds
// returns at once without handling an event, and false means it failed again after the time ran
// out.
bool WaitUntil(const std::function<bool()> &done, int timeoutMs = 5000) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(1);
  }
  return true;
}

// The server, started on a free port with a variables file.
class Sim {
public:
  bool Start(const QString &varsFile) {
    Process.start(SimBinary(), {"--port", "0", "--vars", varsFile});
    if (!Process.waitForStarted(5000)) return false;
    // Output can arrive in pieces, so it is collected until a line break shows that the first line
    // is complete. The loop also ends when nothing more comes within five seconds, and the prefix
    // check then decides.
    QByteArray out;
    while (!out.contains('\n') && Process.waitForReadyRead(5000)) out += Process.readAllStandardOutput();
    const QByteArray line = out.left(out.indexOf('\n'));
    if (!line.startsWith("listening on ")) return false;
    Port = line.mid(line.lastIndexOf(':') + 1).toInt();
    return Port > 0;
  }
  // Runs the same program a second time as a client and blocks until it has ended. Only exit code
  // 0 counts, so a client that crashed or could not start gives false too. The value is an
  // argument of its own, so blanks in it need no quoting.
  bool Set(int id, const QString &value) const {
    return QProcess::execute(SimBinary(), {"set", "--port", QString::number(Port), QString::number(id), value}) == 0;
  }
  // Waits after the kill so that the process has ended before its QProcess is destroyed.
  ~Sim() {
    Process.kill();
    Process.waitForFinished(5000);
  }

  QProcess Process;
  int Port = 0;
};

// The caller owns the widget. Tests that hand their widgets to WidgetList create them with new
// instead and call PlaceOnScreen themselves.
template <class Kind> std::unique_ptr<Kind> Make(int port) {
  auto widget = std::make_unique<Kind>(QStringLiteral("127.0.0.1"), port);
  PlaceOnScreen(*widget);
  return widget;
}

// Ids in the variables file, except Missing, which is left out of it. Empty is in the file with
// nothing behind its equals sign, so the two separate an empty value from an unknown id.
constexpr int Temperature = 12, Lines = 13, Photo = 14, Empty = 15, ShortFeed = 16, LongFeed = 17, Missing = 99;

// A feed of n items on one line, as a variables file holds it.
QString FeedValue(int n) {
  // Titles count from 0, so the first item is "Story 0". With n = 0 the channel has a title and no
  // items.
  QString items;
  for (int i = 0; i < n; ++i)
    items += QStringLiteral("<item><title>Story %1</title><description>About %1.</description></item>").arg(i);
  return "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>News</title>" + items + "</channel></rss>";
}

// A refresh once its answer is in: the read is asked and answered, and a
// second refresh shows what the answer brought, as any re-read does.
void Pull(TWidget &w) {
  w.Refresh();
  AwaitFirstAnswers(std::chrono::steady_clock::now() + std::chrono::seconds(3));
  w.Refresh();
}

} // namespace

// Runs before the server suite, while the library has never been online.
TEST(KindsWithoutServer, ReadsShowTheOfflineText) {
  // Port 0 makes the system pick a free port, and closing the probe gives it up again. What
  // remains is a valid number with no listener behind it.
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  const int dead = probe.serverPort();
  probe.close();
  auto text = Make<TWgtText>(dead);
  text->TextVar = Temperature;
  text->Refresh();
  EXPECT_EQ(text->DisplayText, ErrOffline);
  EXPECT_FALSE(text->Surface.isNull());
  auto lcd = Make<TWgtLCD>(dead);
  lcd->TextVar = Temperature;
  lcd->Refresh();
  EXPECT_EQ(lcd->DisplayText, ErrOffline);
  auto note = Make<TWgtNotiz>(dead);
  note->TextVar = Lines;
  note->Refresh();
  EXPECT_EQ(note->DisplayText, ErrOffline);
  auto box = Make<TWgtTextbox>(dead);
  box->TextVar = Lines;
  box->Refresh();
  EXPECT_EQ(box->DisplayText, ErrOffline);
  auto frame = Make<TWgtPolaroid>(dead);
  frame->PathVar = Photo;
  frame->Refresh();
  EXPECT_EQ(frame->ImagePath, ErrOffline);
  // The offline text is no file: the black window.
  EXPECT_EQ(Stored(frame->Surface, 40, 60), 0xFF000000u);
}

class KindsWithServer : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    RegisterResourceFonts();
    Folder = new PictureFolder;
    const QString photo = Folder->Save(BlockPicture({80, 60}, {40}, {}, {0xFFFF0000, 0xFF0000FF}), "photo.png");
    const QByteArray vars = QStringLiteral("%1=21.5 °C\n%2=line one\\nline two\\nline three\n%3=%4\n%5=\n")
                                .arg(Temperature).arg(Lines).arg(Photo).arg(photo).arg(Empty).toUtf8() +
                            QStringLiteral("%1=%2\n%3=%4\n")
                                .arg(ShortFeed).arg(FeedValue(3)).arg(LongFeed).arg(FeedValue(12)).toUtf8();
    Server = new Sim;
    ASSERT_TRUE(Server->Start(Folder->Write("vars.txt", vars)))
        << Server->Process.errorString().toStdString() << " " << Server->Process.readAllStandardError().toStdString();
    // Reads never wait for a connection; as at a start, it is made first.
    ReachServer("127.0.0.1", Server->Port, std::chrono::steady_clock::now() + std::chrono::seconds(3));
    ASSERT_EQ(IsOnline(), 1);
  }
  static void TearDownTestSuite() {
    WidgetList.Clear();
    delete Server;
    delete Folder;
  }
  int Port() const { return Server->Port; }

  static inline Sim *Server = nullptr;
  static inline PictureFolder *Folder = nullptr;
};

TEST_F(KindsWithServer, TextPullsItsVariable) {
  auto text = Make<TWgtText>(Port());
  text->TextVar = Temperature;
  Pull(*text);
  EXPECT_EQ(text->DisplayText, QStringLiteral("21.5 °C"));
  EXPECT_FALSE(text->Surface.isNull());
  text->TextVar = Missing;
  Pull(*text);
  EXPECT_EQ(text->DisplayText, ErrNotFound);
  text->TextVar = Temperature + 65536; // reads take the low 16 bits
  Pull(*text);
  EXPECT_EQ(text->DisplayText, QStringLiteral("21.5 °C"));
}

TEST_F(KindsWithServer, LcdShowsEveryLineOfAMultiLineValue) {
  auto lcd = Make<TWgtLCD>(Port());
  lcd->TextVar = Lines;
  Pull(*lcd);
  EXPECT_EQ(lcd->DisplayText, QStringLiteral("line one\nline two\nline three"));
  auto single = Make<TWgtLCD>(Port());
  single->VariableChanged(0, QStringLiteral("line three"));
  EXPECT_NEAR(lcd->Height, 3 * single->Height, 2);
  EXPECT_EQ(lcd->Surface.size(), QSize(lcd->Width, lcd->Height));
}

TEST_F(KindsWithServer, ImageTakesItsPathFromTheVariable) {
  auto image = Make<TWgtImage>(Port());
  image->PathVar = Photo;
  Pull(*image);
  ASSERT_EQ(image->Surface.size(), QSize(250, 250));
  EXPECT_TRUE(Near(Stored(image->Surface, 60, 125), 0xFFFF0000));
  EXPECT_TRUE(Near(Stored(image->Surface, 190, 125), 0xFF0000FF));
  image->PathVar = Empty; // an empty value is a path to nothing
  Pull(*image);
  EXPECT_EQ(Stored(image->Surface, 0, 0), qPremultiply(TWgtImage::PlaceholderColour));
}

TEST_F(KindsWithServer, NoteAndTextBoxShowTheVariablesText) {
  auto note = Make<TWgtNotiz>(Port());
  auto box = Make<TWgtTextbox>(Port());
  note->TextVar = box->TextVar = Lines;
  Pull(*note);
  Pull(*box);
  EXPECT_EQ(note->DisplayText, QStringLiteral("line one\nline two\nline three"));
  EXPECT_EQ(box->DisplayText, note->DisplayText);
  EXPECT_EQ(note->Surface.size(), QSize(354, 354));
  EXPECT_EQ(box->Surface.size(), QSize(400, 300));
}

TEST_F(KindsWithServer, PhotoFrameShowsThePhotoTheVariableNames) {
  auto frame = Make<TWgtPolaroid>(Port());
  frame->PathVar = Photo;
  Pull(*frame);
  ASSERT_EQ(frame->Surface.size(), QSize(488, 488));
  // The 80 x 60 photo, red left and blue right, fills the window.
  const QPoint centre = frame->PhotoRect.center();
  EXPECT_TRUE(Near(Stored(frame->Surface, centre.x() - 60, centre.y()), 0xFFFF0000));
  EXPECT_TRUE(Near(Stored(frame->Surface, centre.x() + 60, centre.y()), 0xFF0000FF));
}

TEST_F(KindsWithServer, PushedChangesRenderTheNewKindsAgain) {
  auto *note = new TWgtNotiz(QStringLiteral("127.0.0.1"), Port());
  auto *box = new TWgtTextbox(QStringLiteral("127.0.0.1"), Port());
  auto *frame = new TWgtPolaroid(QStringLiteral("127.0.0.1"), Port());
  note->TextVar = box->TextVar = Temperature;
  frame->PathVar = Photo;
  for (TWidget *w : {static_cast<TWidget *>(note), static_cast<TWidget *>(box), static_cast<TWidget *>(frame)}) {
    PlaceOnScreen(*w);
    WidgetList.Add(std::unique_ptr<TWidget>(w));
    w->Refresh();
  }
  AwaitFirstAnswers(std::chrono::steady_clock::now() + std::chrono::seconds(3));
  for (const auto &w : WidgetList) w->Changed = false;
  SetVarChangeCallback(OnVarChange);

  ASSERT_TRUE(Server->Set(Temperature, QStringLiteral("Buy milk")));
  ASSERT_TRUE(WaitUntil([&] { return note->DisplayText == "Buy milk" && box->DisplayText == "Buy milk"; }));
  EXPECT_TRUE(note->Changed && box->Changed);
  EXPECT_FALSE(frame->Changed);

  ASSERT_TRUE(Server->Set(Photo, Folder->Path("gone.jpg")));
  ASSERT_TRUE(WaitUntil([&] { return frame->Changed; }));
  EXPECT_EQ(Stored(frame->Surface, 40, 60), 0xFF000000u) << "the missing file's black window";
  SetVarChangeCallback(nullptr);
  WidgetList.Clear();
  ASSERT_TRUE(Server->Set(Temperature, QStringLiteral("21.5 °C")));
  ASSERT_TRUE(Server->Set(Photo, Folder->Path("photo.png")));
}

TEST_F(KindsWithServer, PushedValueReachesOnlyTheWidgetsShowingIt) {
  auto *shown = new TWgtText(QStringLiteral("127.0.0.1"), Port());
  auto *fixed = new TWgtText(QStringLiteral("127.0.0.1"), Port());
  auto *other = new TWgtLCD(QStringLiteral("127.0.0.1"), Port());
  for (TWidget *w : {static_cast<TWidget *>(shown), static_cast<TWidget *>(fixed), static_cast<TWidget *>(other)}) {
    PlaceOnScreen(*w);
    WidgetList.Add(std::unique_ptr<TWidget>(w));
  }
  shown->TextVar = fixed->TextVar = Temperature;
  fixed->ReadTextFromVariable = false;
  other->TextVar = Lines;
  for (const auto &w : WidgetList) w->Refresh();
  AwaitFirstAnswers(std::chrono::steady_clock::now() + std::chrono::seconds(3));
  for (const auto &w : WidgetList) w->Changed = false;
  SetVarChangeCallback(OnVarChange);

  ASSERT_TRUE(Server->Set(Temperature, QStringLiteral("19.0 °C")));
  ASSERT_TRUE(WaitUntil([&] { return shown->DisplayText == QStringLiteral("19.0 °C"); }))
      << shown->DisplayText.toStdString();
  EXPECT_TRUE(shown->Changed);
  EXPECT_EQ(fixed->DisplayText, "This is a static text");
  EXPECT_FALSE(fixed->Changed);
  EXPECT_FALSE(other->Changed);
  SetVarChangeCallback(nullptr);
  WidgetList.Clear();
}

// The news list pulls its feed, sized by ItemCount whatever the feed holds,
// and reads a pushed feed anew.
TEST_F(KindsWithServer, NewsListGeometryWithFeedsFromTheServer) {
  const struct {
    int feed, itemCount;
    QSize size;
    int items, rowsDrawn;
  } cases[] = {
      {LongFeed, 8, {300, 550}, 12, 8}, // more items than rows: the first eight
      {ShortFeed, 8, {300, 550}, 3, 3}, // fewer: the panel keeps its height
      {ShortFeed, 0, {300, 46}, 3, 0},  // no rows: background, frame and header band
  };
  for (const auto &c : cases) {
    auto list = Make<TWgtRSS>(Port());
    list->FeedVar1 = c.feed;
    list->ItemCount = c.itemCount;
    Pull(*list);
    ASSERT_EQ(list->Surface.size(), c.size) << c.feed;
    ASSERT_EQ(list->Items.size(), c.items);
    EXPECT_EQ(list->Items.first().Title, "Story 0");
    for (int k = 0; k < c.itemCount; ++k)
      EXPECT_EQ(Stored(list->Surface, 12, 38 + 63 * k), k < c.rowsDrawn ? TWgtRSS::RowFill : TWgtRSS::PanelFill)
          << c.feed << " row " << k;
  }

  auto *list = new TWgtRSS(QStringLiteral("127.0.0.1"), Port());
  PlaceOnScreen(*list);
  WidgetList.Add(std::unique_ptr<TWidget>(list));
  list->FeedVar1 = ShortFeed;
  Pull(*list);
  SetVarChangeCallback(OnVarChange);
  ASSERT_TRUE(Server->Set(ShortFeed, FeedValue(5)));
  ASSERT_TRUE(WaitUntil([&] { return list->Items.size() == 5; }));
  EXPECT_EQ(Stored(list->Surface, 12, 38 + 63 * 4), TWgtRSS::RowFill);
  SetVarChangeCallback(nullptr);
  WidgetList.Clear();
  ASSERT_TRUE(Server->Set(ShortFeed, FeedValue(3)));
}
