// Writes every built-in picture as PNG into the resources folder (or the folder
// given as the first argument). Needs a GUI application for the fonts of the
// word mark; run it with QT_QPA_PLATFORM=offscreen on a machine without display.

#include "Artwork.h"

#include <QDir>
#include <QGuiApplication>
#include <QImageWriter>
#include <cstdio>
#include <functional>
#include <utility>

namespace {

bool Save(const QImage &img, const QDir &dir, const QString &name) {
  const QString path = dir.filePath(name + QStringLiteral(".png"));
  QImageWriter writer(path, "png");
  const QImage stored =
      img.hasAlphaChannel() ? img.convertToFormat(QImage::Format_ARGB32) : img;
  if (!writer.write(stored)) {
    std::fprintf(stderr, "%s: %s\n", qPrintable(path), qPrintable(writer.errorString()));
    return false;
  }
  std::printf("%s %dx%d\n", qPrintable(path), img.width(), img.height());
  return true;
}

} // namespace

int main(int argc, char **argv) {
  QGuiApplication app(argc, argv);
  const QDir dir(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(ORVO_ARTWORK_OUT));
  if (!dir.exists() && !QDir().mkpath(dir.path())) {
    std::fprintf(stderr, "cannot create %s\n", qPrintable(dir.path()));
    return 1;
  }
  const std::pair<const char *, std::function<QImage()>> pictures[] = {
      {"Background", MakeBackground}, {"BGFade", MakeBGFade}, {"Logo", MakeLogo},
      {"Polaroid", MakePolaroid},     {"TV", MakeTV},         {"Note", MakeNote},
      {"Textbox1", MakeTextbox},
  };
  bool ok = true;
  for (const auto &[name, make] : pictures)
    ok = Save(make(), dir, QString::fromLatin1(name)) && ok;
  return ok ? 0 : 1;
}
