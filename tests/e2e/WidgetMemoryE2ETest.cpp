// What the widgets hold stays bounded while the values change: texts whose
// pictures grow with their value, pushed a value that fills the screen. Real
// server, real screen, the program's resident memory from /proc.

#include "DisplayTest.h"
#include "Sanitizers.h"
#include "ScreenWatch.h"
#include "TestSupport.h"

#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// Every text reads the same variable 7, so a single set on the server makes all of them redraw at
// once.
QString TextsIni(quint16 port, int texts) {
  QString ini = QStringLiteral("[Settings]\nServer=127.0.0.1\nPort=%1\n").arg(port);
  // Places step by 10 pixels and repeat after 120 texts, the least common multiple of 40 and 30:
  // text 121 lies on text 1, at left 10, top 10.
  for (int n = 1; n <= texts; ++n)
    ini += QStringLiteral("[Widget%1]\nTyp=Text\nColor=#FFFFFF\nFontsize=16\nLeft=%2\nTop=%3\n"
                          "ReadStaticText=0\nReadTextFromVariable=1\nTextVar=7\n")
               .arg(n, 2, 10, QLatin1Char('0'))
               .arg(n % 40 * 10)
               .arg(n % 30 * 10);
  return ini;
}

class WidgetMemoryE2E : public TDisplayTest {};

TEST_F(WidgetMemoryE2E, TextsPushedAScreenfulStayWithinTheBound) {
  if (UnderAsan) GTEST_SKIP() << "the sanitizers' shadow memory makes the resident size meaningless";
  QString lines; // 500 lines of 120 characters
  for (int line = 0; line < 500; ++line) lines += QString(120, QChar(u'a' + line % 26)) + u'\n';
  // 1000 texts get only twice the memory of 60, so a full-size picture held for each text would
  // break the second limit.
  const struct {
    int texts;
    qint64 limitKb;
  } cases[] = {{60, 150 * 1024}, {1000, 300 * 1024}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.texts);
    testing_support::SimProcess sim;
    ASSERT_TRUE(sim.start({"--vars", testing_support::writeTempFile("memory/vars.txt", "7=short\n")}));
    // Set before the program starts, so that the later move to 611 is 11 pixels, one more than the
    // program ignores.
    MouseTo(600, 600);
    TSaverRun saver(*Display, TextsIni(sim.port(), c.texts));
    saver.Start({"/S"});
    ASSERT_TRUE(saver.WaitForWindow("ScreenForm", 15000)) << "no full-screen window";
    QThread::msleep(1000);
    const qint64 pid = saver.Proc().processId();
    // The value is one argument of 500 * 121 = 60500 bytes, under Linux's limit of 128 KiB for a
    // single argument.
    ASSERT_EQ(QProcess::execute(testing_support::simBinary(), {"set", "--port", QString::number(sim.port()), "7", lines}),
              0);
    qint64 peak = ResidentKb(pid);
    // Sampled for about 15 seconds, keeping the highest reading, so memory that is given back
    // later still counts.
    for (int i = 0; i < 150; ++i, QThread::msleep(100)) peak = qMax(peak, ResidentKb(pid));
    RecordProperty(QStringLiteral("peak_rss_kb_%1_texts").arg(c.texts).toStdString(), int(peak));
    EXPECT_LT(peak, c.limitKb) << "peak VmRSS " << peak << " kB";
    MouseTo(611, 600);
    EXPECT_TRUE(saver.WaitForExit(5000)) << "input did not end it";
  }
}

} // namespace
