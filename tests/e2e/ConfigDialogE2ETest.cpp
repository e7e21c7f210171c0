// The configuration dialog as users meet it: started with /C or with C on the
// running screensaver, driven by xdotool on a real X display.

#include "DisplayTest.h"
#include "ScreenWatch.h"

#include <QFile>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

namespace {

constexpr int ExitMs = 5000;

// Places in the dialog, from its top-left corner: the page's content starts
// below the tab bar; the property panels start 208 pixels into it.
constexpr QPoint Page(10, 120);
constexpr QPoint Panel = Page + QPoint(208, 3);

class ConfigDialogE2E : public TDisplayTest {
protected:
  // The dialog's window and its top-left corner on the screen.
  QPoint OpenDialog(TSaverRun &saver) {
    EXPECT_TRUE(saver.WaitForWindow("Orvotron Screensaver")) << "no dialog";
    const QString id = Display->Run("xdotool", {"search", "--onlyvisible", "--name", "^Orvotron Screensaver$"})
                           .section('\n', 0, 0);
    Xdo({"windowactivate", "--sync", id});
    const QString shell = Display->Run("xdotool", {"getwindowgeometry", "--shell", id});
    QPoint at;
    for (const QString &line : shell.split('\n')) {
      if (line.startsWith("X=")) at.setX(line.mid(2).toInt());
      if (line.startsWith("Y=")) at.setY(line.mid(2).toInt());
    }
    QThread::msleep(300);
    return at;
  }
  static void Click(QPoint at) {
    MouseTo(at.x(), at.y());
    Xdo({"click", "1"});
    QThread::msleep(150);
  }
  // Replaces the text of the field under the point.
  static void TypeInto(QPoint at, const QString &text) {
    Click(at);
    Xdo({"key", "ctrl+a"});
    Xdo({"type", "--delay", "20", text});
    QThread::msleep(150);
  }
  static QByteArray Read(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  // A window's place and size on the screen, by its exact name.
  static QRect WindowRect(const QString &name) {
    const QString id = Display->Run("xdotool", {"search", "--onlyvisible", "--name", "^" + name + "$"})
                           .section('\n', 0, 0);
    QRect r;
    for (const QString &line : Display->Run("xdotool", {"getwindowgeometry", "--shell", id}).split('\n')) {
      if (line.startsWith("X=")) r.moveLeft(line.mid(2).toInt());
      if (line.startsWith("Y=")) r.moveTop(line.mid(2).toInt());
      if (line.startsWith("WIDTH=")) r.setWidth(line.mid(6).toInt());
      if (line.startsWith("HEIGHT=")) r.setHeight(line.mid(7).toInt());
    }
    return r;
  }
  // Where the screen shows pure red inside `area`, in screen pixels.
  static QRect RedIn(const QRect &area) {
    TScreenWatch watch;
    if (!watch.Start(Display->Name(), area)) return {};
    QThread::msleep(300);
    const QByteArray pixels = watch.Latest();
    QRect red;
    for (int i = 0; i + 3 < pixels.size() && i / 4 < area.width() * area.height(); i += 4) {
      const auto b = uchar(pixels[i]), g = uchar(pixels[i + 1]), r = uchar(pixels[i + 2]);
      if (r > 220 && g < 40 && b < 40) red |= QRect(area.x() + (i / 4) % area.width(), area.y() + (i / 4) / area.width(), 1, 1);
    }
    return red;
  }
  static int IniNumber(const QByteArray &ini, const QByteArray &key) {
    const qsizetype at = ini.indexOf("\n" + key + "=");
    return at < 0 ? -1 : ini.mid(at + key.size() + 2, ini.indexOf('\n', at + 1) - at - key.size() - 2).toInt();
  }
};

TEST_F(ConfigDialogE2E, ConfigurationModeAddsATextWidgetAndEnterSavesIt) {
  MouseTo(5, 5);
  TSaverRun saver(*Display, QStringLiteral("[Settings]\nServer=127.0.0.1\nPort=1\n"));
  saver.Start({"/C"});
  const QPoint dialog = OpenDialog(saver);
  // "Text" is the sixth kind offered; the arrow keys step the combo there.
  Click(dialog + Page + QPoint(60, 286));
  for (int i = 0; i < 5; ++i) Xdo({"key", "Down"});
  Click(dialog + Page + QPoint(181, 286)); // Add
  Click(dialog + Page + QPoint(40, 24 + 7)); // its line, the first
  Click(dialog + Panel + QPoint(24, 214 + 8)); // "Static text"
  TypeInto(dialog + Panel + QPoint(99 + 60, 237 + 10), QStringLiteral("Hello there"));
  TypeInto(dialog + Panel + QPoint(88 + 30, 102 + 10), QStringLiteral("#FF8000"));
  Xdo({"key", "Return"});
  ASSERT_TRUE(saver.WaitForExit(ExitMs)) << "Enter did not close the dialog";
  const QByteArray ini = Read(saver.IniPath());
  EXPECT_TRUE(ini.contains("[Widget01]\nTyp=Text\n")) << ini.toStdString();
  EXPECT_TRUE(ini.contains("StaticText=Hello there\n")) << ini.toStdString();
  EXPECT_TRUE(ini.contains("Color=#FF8000\n")) << ini.toStdString();
  EXPECT_TRUE(ini.contains("ReadStaticText=1\n")) << ini.toStdString();
  EXPECT_TRUE(ini.contains("ReadTextFromVariable=0\n")) << ini.toStdString();
}

// From the running screensaver: C opens the dialog; after it the screen shows
// what the file says: the edit after "&Ok", and after "&Abbrechen" the widget
// that was deleted in the dialog.
TEST_F(ConfigDialogE2E, OnTheRunningScreenOkShowsTheEditAndAbbrechenTheFile) {
  const QString ini = QStringLiteral("[Settings]\nServer=127.0.0.1\nPort=1\n[Widget01]\nTyp=Text\n"
                                     "ReadTextFromVariable=0\nReadStaticText=1\nStaticText=Before\n"
                                     "Color=#FFC000\nFontsize=40\nLeft=100\nTop=300\n");
  const QRect area(100, 300, 500, 60);
  for (const bool ok : {true, false}) {
    SCOPED_TRACE(ok ? "Ok" : "Abbrechen");
    MouseTo(900, 700);
    TSaverRun saver(*Display, ini);
    saver.Start({"/S"});
    ASSERT_TRUE(saver.WaitForWindow("ScreenForm"));
    TScreenWatch watch;
    ASSERT_TRUE(watch.Start(Display->Name(), area));
    QThread::msleep(800);
    const QByteArray before = watch.Latest();
    Xdo({"key", "c"});
    const QPoint dialog = OpenDialog(saver);
    Click(dialog + Page + QPoint(40, 24 + 7));
    if (ok)
      TypeInto(dialog + Panel + QPoint(99 + 60, 237 + 10), QStringLiteral("After the change"));
    else
      Click(dialog + Page + QPoint(155, 256)); // Delete: gone from the list, not from the file
    if (ok)
      Xdo({"key", "Return"});
    else
      Click(dialog + QPoint(372 + 51, 449 + 12)); // "&Abbrechen"
    EXPECT_TRUE(saver.IsRunning());
    QThread::msleep(1500);
    EXPECT_TRUE(saver.IsRunning()) << "the screensaver ended after the dialog";
    const QByteArray after = watch.Latest();
    if (ok) {
      EXPECT_NE(after, before) << "the edit is not on the screen";
      EXPECT_TRUE(Read(saver.IniPath()).contains("StaticText=After the change\n"));
    } else {
      EXPECT_EQ(after, before) << "the cancelled delete reached the screen";
      EXPECT_EQ(Read(saver.IniPath()), ini.toUtf8());
    }
  }
}

// The layout window on a real screen: a widget dragged there, "&Ok", and the
// screensaver then draws it where it was dragged to.
TEST_F(ConfigDialogE2E, ADragInTheLayoutWindowPlacesTheWidgetOnTheScreen) {
  MouseTo(5, 5);
  TSaverRun saver(*Display, QStringLiteral("[Settings]\nServer=127.0.0.1\nPort=1\nDesignSize=1920x1080\n"
                                           "[Widget01]\nTyp=Text\nReadTextFromVariable=0\nReadStaticText=1\n"
                                           "StaticText=MMMM\nColor=#FF0000\nFontsize=120\nLeft=300\nTop=300\n"));
  saver.Start({"/C"});
  const QPoint dialog = OpenDialog(saver);
  Click(dialog + Page + QPoint(100, 300 + 10)); // "&Layout..."
  ASSERT_TRUE(saver.WaitForWindow("Layout")) << "no layout window";
  QThread::msleep(800);
  const QRect window = WindowRect("Layout");
  const QRect before = RedIn(window);
  ASSERT_FALSE(before.isEmpty()) << "the widget is not in the layout window";
  const QPoint from = before.center();
  Xdo({"mousemove", QString::number(from.x()), QString::number(from.y())});
  Xdo({"mousedown", "1"});
  for (int step = 1; step <= 10; ++step)
    MouseTo(from.x() + 12 * step, from.y() + 6 * step);
  Xdo({"mouseup", "1"});
  QThread::msleep(300);
  const QRect moved = RedIn(window);
  EXPECT_EQ(moved.topLeft() - before.topLeft(), QPoint(120, 60)) << "the view did not follow the drag";
  Xdo({"windowactivate", "--sync",
       Display->Run("xdotool", {"search", "--onlyvisible", "--name", "^Orvotron Screensaver$"}).section('\n', 0, 0)});
  Click(dialog + QPoint(264 + 51, 449 + 12)); // "&Ok"
  ASSERT_TRUE(saver.WaitForExit(ExitMs)) << "Ok did not close the dialog";
  const QByteArray ini = Read(saver.IniPath());
  const int left = IniNumber(ini, "Left"), top = IniNumber(ini, "Top");
  EXPECT_GT(left, 300);
  EXPECT_GT(top, 300);

  // The screen fits the 1920 x 1080 layout: where the saved place lands.
  TSaverRun screen(*Display, QString::fromUtf8(ini));
  screen.Start({"/S"});
  ASSERT_TRUE(screen.WaitForWindow("ScreenForm"));
  QThread::msleep(1000);
  const QStringList size = Display->Run("xdotool", {"getdisplaygeometry"}).trimmed().split(' ');
  const QSize screenSize(size.value(0).toInt(), size.value(1).toInt());
  const double scale = std::min(screenSize.width() / 1920.0, screenSize.height() / 1080.0);
  const QPoint offset((screenSize.width() - qRound(1920 * scale)) / 2, (screenSize.height() - qRound(1080 * scale)) / 2);
  const QRect shown = RedIn(QRect(QPoint(0, 0), screenSize));
  ASSERT_FALSE(shown.isEmpty()) << "the widget is not on the screen";
  // The text's first pixels lie a little inside its box.
  const QPoint corner = offset + QPoint(qRound(left * scale), qRound(top * scale));
  EXPECT_GE(shown.left(), corner.x());
  EXPECT_GE(shown.top(), corner.y());
  EXPECT_LE(shown.left() - corner.x(), qRound(40 * scale) + 2);
  EXPECT_LE(shown.top() - corner.y(), qRound(60 * scale) + 2);
  Xdo({"key", "Escape"});
  screen.WaitForExit(ExitMs);
}

} // namespace
