// orvotron-snapshot: draws a settings file's dashboard into a PNG without a
// display, the way the screensaver would show it.

#include "kelvo/kelvo.h"
#include "render/Background.h"
#include "render/Compositor.h"
#include "render/ConnectionTimer.h"
#include "resources/ResourceFonts.h"
#include "resources/SystemFonts.h"
#include "settings/Configuration.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QTimer>
#include <cstdio>

namespace {

// The command line once ParseOptions has accepted it: both paths are non-empty, Size is at least
// 1x1 and WaitMs is not negative.
struct TOptions {
  QString Settings;
  QSize Size;
  QString Out;
  int WaitMs = 0;
};

// Lower-casing first lets "1920X1080" through as well. "1920x1080x2" splits into three parts and
// is refused. Each refusal gives a default QSize, which counts as empty, so the caller needs only
// one test.
QSize ParseSize(const QString &text) {
  const QStringList parts = text.toLower().split(u'x');
  if (parts.size() != 2) return {};
  bool okW = false, okH = false;
  const QSize size(parts[0].toInt(&okW), parts[1].toInt(&okH));
  // Beyond 16K a layer would not fit in memory comfortably; no screen is that big.
  if (!okW || !okH || size.width() < 1 || size.height() < 1 || size.width() > 16384 || size.height() > 16384)
    return {};
  return size;
}

// Fills options and reports the first problem found on stderr. For --help or an unknown option,
// process() ends the program itself, so the call does not return.
bool ParseOptions(const QApplication &app, TOptions &options) {
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Draws the dashboard of a settings file into a PNG."));
  parser.addHelpOption();
  parser.addOption(
      {QStringLiteral("settings"), QStringLiteral("The settings file."), QStringLiteral("FILE")});
  parser.addOption({QStringLiteral("size"), QStringLiteral("Screen size, e.g. 1920x1080."),
                    QStringLiteral("WxH"), QStringLiteral("1920x1080")});
  parser.addOption({QStringLiteral("out"), QStringLiteral("The PNG to write."), QStringLiteral("FILE")});
  parser.addOption({QStringLiteral("wait"), QStringLiteral("Milliseconds to wait for pushed values."),
                    QStringLiteral("MS"), QStringLiteral("0")});
  parser.process(app);
  options.Settings = parser.value(QStringLiteral("settings"));
  options.Size = ParseSize(parser.value(QStringLiteral("size")));
  options.Out = parser.value(QStringLiteral("out"));
  bool ok = false;
  // toInt gives 0 for unreadable text too; only ok tells "abc" from a real "0".
  options.WaitMs = parser.value(QStringLiteral("wait")).toInt(&ok);
  QString error;
  if (options.Settings.isEmpty() || options.Out.isEmpty())
    error = QStringLiteral("--settings and --out are required");
  else if (!QFileInfo(options.Settings).isFile())
    error = QStringLiteral("no settings file at ") + options.Settings;
  else if (options.Size.isEmpty())
    error = QStringLiteral("--size must be WxH, e.g. 1920x1080");
  else if (!ok || options.WaitMs < 0)
    error = QStringLiteral("--wait must be a number of milliseconds");
  if (error.isEmpty()) return true;
  std::fprintf(stderr, "orvotron-snapshot: %s\n", qPrintable(error));
  return false;
}

// Lets the connection timer hand over the change routine and pushed values
// reach the widgets.
void WaitForNotifications(int ms) {
  // With the default of 0 no event loop runs here, so nothing queued is delivered before the frame
  // is drawn.
  if (ms <= 0) return;
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

} // namespace

constexpr std::chrono::milliseconds ValuesWait{6000};

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  UseSystemFontsOffscreen();
  QApplication app(argc, argv);
  TOptions options;
  if (!ParseOptions(app, options)) return 2;

  RegisterResourceFonts();
  CreateConnectionTimer();
  QImage frame(options.Size, QImage::Format_ARGB32_Premultiplied);
  frame.fill(Qt::black);
  SetIniPath(QFileInfo(options.Settings).absoluteFilePath());
  SetWidgetScreen(&frame);
  // No screen to hold up here: the values of the picture are worth waiting
  // for, up to the library's bounds (a read fails after 5 s).
  LoadSettings([] { Connect(Settings.Server.constData(), Settings.Port); }, ValuesWait);
  ComposeBaseLayer(frame, frame.width(), frame.height());
  WaitForNotifications(options.WaitMs);
  ComposeFrame(frame);
  const bool saved = frame.convertToFormat(QImage::Format_RGB32).save(options.Out, "PNG");
  WidgetList.Clear();
  DestroyConnectionTimer();
  if (!saved) {
    std::fprintf(stderr, "orvotron-snapshot: cannot write %s\n", qPrintable(options.Out));
    return 1;
  }
  return 0;
}
