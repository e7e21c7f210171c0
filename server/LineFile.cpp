/*
 * Loads the whole file, then passes its lines in order to the caller's parser, ending at the first
 * error.
 */
#include "server/LineFile.h"

#include <QFile>
#include <QStringList>

std::optional<QString> readLines(const QString &path,
                                 const std::function<std::optional<QString>(const QString &line, int number)> &take) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
    return QString("cannot read %1: %2").arg(path, file.errorString());
  const QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
  for (qsizetype n = 0; n < lines.size(); ++n) {
    QString line = lines[n];
    // Kept apart from trimmed() below, since `take` must still see leading and trailing spaces.
    if (line.endsWith('\r'))
      line.chop(1);
    const QString trimmed = line.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith('#'))
      continue;
    // n counts skipped lines too, so the number matches an editor's.
    if (auto error = take(line, int(n + 1)))
      return QString("%1:%2: %3").arg(path, QString::number(n + 1), *error);
  }
  return std::nullopt;
}
