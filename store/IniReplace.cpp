/*
 * Makes the names of the temporary files that both versions of ReplaceWholeFile write beside their
 * target, and clears out old leftovers whose names fit the same pattern.
 */
#include "store/IniReplace.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

QString TemporaryNameFor(const QString &target) {
  return target + u'.' + QString::number(QRandomGenerator::global()->generate(), 36) + QStringLiteral(".tmp");
}

void RemoveStaleTemporaries(const QString &path) {
  const QFileInfo target(path);
  // A 32-bit number has at most seven base-36 digits (4294967295 is 1z141z3); the wildcard below
  // alone would also take a.ini.my-copy.tmp.
  const QRegularExpression ours(
      QStringLiteral("^%1\\.[0-9a-z]{1,7}\\.tmp$").arg(QRegularExpression::escape(target.fileName())));
  const QDateTime before = QDateTime::currentDateTime().addSecs(-60);
  const QDir folder = target.absoluteDir();
  for (const QFileInfo &file : folder.entryInfoList({target.fileName() + QStringLiteral(".*.tmp")},
                                                    QDir::Files | QDir::Hidden | QDir::System)) {
    if (ours.match(file.fileName()).hasMatch() && !file.isSymLink() && file.lastModified() < before)
      QFile::remove(file.absoluteFilePath());
  }
}
