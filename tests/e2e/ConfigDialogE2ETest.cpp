// The configuration dialog as users meet it: started with /C or with C on the
// running screensaver, driven by xdotool on a real X display.

#include "DisplayTest.h"
#include "ScreenWatch.h"

#include <QFile>
#include <QThread>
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

} // namespace
