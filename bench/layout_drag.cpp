// Dragging a widget in the dialog's layout window over the demo dashboard,
// against a real orvotron-sim serving the demo's values: the time of each drag
// step, from the mouse move to the view repainted, median and worst of 200
// steps, for a photo (placed again at each step) and for the clock (whose
// place is inside its own picture, so it renders at each step); and the
// resident memory of the dialog before and with the layout window open.
//
//   layout_drag [--size WxH]   the window's size, 1280x800 by default
// orvotron-sim is taken from $ORVO_BIN (the build's bin/ by default).

#include "dialog/ConfigForm.h"
#include "dialog/LayoutView.h"
#include "dialog/LayoutWindow.h"
#include "resources/ResourceFonts.h"
#include "resources/SystemFonts.h"
#include "settings/Configuration.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int Steps = 200;

qint64 ResidentKb() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray &line : status.readAll().split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong();
  return -1;
}

// The demo server on a free port; 0 when it did not start.
int StartServer(QProcess &server) {
  server.start(qEnvironmentVariable("ORVO_BIN", QStringLiteral(ORVO_BIN_DIR)) + QStringLiteral("/orvotron-sim"),
               {"--port", "0", "--demo"});
  QByteArray out;
  while (server.waitForStarted(5000) && !out.contains('\n') && server.waitForReadyRead(5000))
    out += server.readAllStandardOutput();
  const QByteArray line = out.left(out.indexOf('\n'));
  return line.startsWith("listening on ") ? line.mid(line.lastIndexOf(':') + 1).toInt() : 0;
}

bool WriteDemo(const QString &path, int port) {
  QFile demo(QStringLiteral(ORVO_SOURCE_DIR "/docs/demo/demo.ini"));
  QFile out(path);
  if (!demo.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly)) return false;
  QByteArray text = demo.readAll().replace("@DEMO@", ORVO_SOURCE_DIR "/docs/demo");
  text.replace("Port=3773", "Port=" + QByteArray::number(port));
  return out.write(text) == text.size();
}

void Settle(int ms) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms)
    QTest::qWait(10);
}

// Back and forth over 40 view pixels, one pixel a step, as a slow hand drags.
void Measure(TLayoutView &view, TWidget *w, const char *what) {
  const QPoint start = view.ViewBox(w).center();
  QTest::mousePress(&view, Qt::LeftButton, {}, start);
  std::vector<double> ms;
  QElapsedTimer clock;
  for (int i = 1; i <= Steps; ++i) {
    const int phase = i % 80;
    const QPoint at = start + QPoint(phase < 40 ? phase : 80 - phase, (i / 80) % 2);
    clock.start();
    QTest::mouseMove(&view, at);
    view.repaint();
    ms.push_back(clock.nsecsElapsed() / 1e6);
  }
  QTest::mouseRelease(&view, Qt::LeftButton, {}, start);
  std::sort(ms.begin(), ms.end());
  std::printf("drag step, %-28s median %.2f ms, worst %.2f ms (%d steps)\n", what, ms[ms.size() / 2], ms.back(),
              Steps);
}

} // namespace

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  UseSystemFontsOffscreen();
  QApplication app(argc, argv);
  RegisterResourceFonts();
  QSize size(1280, 800);
  if (argc == 3 && QByteArray(argv[1]) == "--size") {
    const QList<QByteArray> wh = QByteArray(argv[2]).split('x');
    size = QSize(wh.value(0).toInt(), wh.value(1).toInt());
  }
  QProcess server;
  const int port = StartServer(server);
  if (!port) std::fprintf(stderr, "layout_drag: orvotron-sim did not start; the widgets show no values\n");
  QTemporaryDir dir;
  const QString ini = dir.filePath(QStringLiteral("demo.ini"));
  if (!WriteDemo(ini, port ? port : 1)) return 1;
  SetIniPath(ini);
  ReportSettingsError = [](const QString &) {};
  TConfigForm form;
  form.show();
  Settle(1500); // the values come in
  const qint64 dialogKb = ResidentKb();
  form.BtnLayout->click();
  form.LayoutWindow->resize(size);
  Settle(1500);
  TLayoutView &view = *form.LayoutWindow->View;
  std::printf("demo dashboard, %d widgets, view %dx%d, frame %dx%d\n", WidgetList.Count(), view.width(),
              view.height(), view.Scene()->Frame().width(), view.Scene()->Frame().height());
  for (const auto &w : WidgetList) {
    if (w->TypeName == QLatin1String("Polaroid")) Measure(view, w.get(), "photo (placed again):");
    if (w->TypeName == QLatin1String("Clock")) Measure(view, w.get(), "clock (rendered again):");
  }
  std::printf("resident memory: dialog %lld kB, with the layout window open %lld kB (+%lld kB)\n",
              dialogKb, ResidentKb(), ResidentKb() - dialogKb);
  form.reject();
  server.kill();
  server.waitForFinished(5000);
  return 0;
}
