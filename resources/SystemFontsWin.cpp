#include "resources/SystemFonts.h"

#include <QDir>
#include <QString>
#include <qt_windows.h>
#include <shlobj.h>

namespace {

QString WindowsFontsFolder() {
  PWSTR path = nullptr;
  QString folder;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Fonts, 0, nullptr, &path)))
    folder = QDir::fromNativeSeparators(QString::fromWCharArray(path));
  CoTaskMemFree(path);
  return folder;
}

} // namespace

// On Windows the offscreen platform's font database knows only the fonts in
// one folder (Qt's own by default, which a deployed program does not have).
void UseSystemFontsOffscreen() {
  if (!qEnvironmentVariableIsEmpty("QT_QPA_FONTDIR")) return;
  const QString folder = WindowsFontsFolder();
  if (!folder.isEmpty()) qputenv("QT_QPA_FONTDIR", folder.toUtf8());
}
