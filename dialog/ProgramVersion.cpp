/*
 * Reports the built-in version only when the path resolves to the running executable, symlinks
 * included.
 */
#include "dialog/ProgramVersion.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QVersionNumber>

QString VersionText(const QString &path) {
  const QFileInfo file(path);
  const QString self = QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
  // Without an application object self is empty, so no path matches.
  if (self.isEmpty() || !file.isFile() || file.canonicalFilePath() != QFileInfo(self).canonicalFilePath())
    return {};
  const QVersionNumber version = QVersionNumber::fromString(QStringLiteral(ORVO_VERSION));
  QString text = QStringLiteral("%1.%2").arg(version.majorVersion()).arg(version.minorVersion());
  // 1.4.0 gives "1.4", 1.4.2 gives "1.4.2".
  if (version.microVersion() != 0) text += QStringLiteral(".%1").arg(version.microVersion());
  return text;
}

QString HomePageUrl() { return QStringLiteral(ORVO_HOMEPAGE); }
