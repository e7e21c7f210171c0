#include "server/ServerConfig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// One line that is no comment; returns an error message without the location.
std::optional<QString> parseOption(const QString &line, const QDir &base, const ConfigOptions &known,
                                   QStringList &arguments) {
  const qsizetype equals = line.indexOf('=');
  const QString name = line.left(equals).trimmed();
  const QString value = equals < 0 ? QString() : line.mid(equals + 1).trimmed();
  if (known.flags.contains(name)) {
    if (equals >= 0 && value != QLatin1String("true") && value != QLatin1String("false"))
      return QString("%1 takes true or false").arg(name);
    if (value != QLatin1String("false"))
      arguments << "--" + name;
    return std::nullopt;
  }
  if (!known.withValue.contains(name))
    return QString("unknown option \"%1\"").arg(name);
  if (equals < 0 || value.isEmpty())
    return QString("expected %1=VALUE").arg(name);
  arguments << "--" + name << (known.paths.contains(name) ? base.absoluteFilePath(value) : value);
  return std::nullopt;
}

} // namespace

std::optional<QString> readConfigFile(const QString &path, const ConfigOptions &known, QStringList &arguments) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
    return QString("cannot read %1: %2").arg(path, file.errorString());
  const QDir base = QFileInfo(path).absoluteDir();
  const QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
  for (qsizetype n = 0; n < lines.size(); ++n) {
    const QString line = lines[n].trimmed();
    if (line.isEmpty() || line.startsWith('#'))
      continue;
    if (auto error = parseOption(line, base, known, arguments))
      return QString("%1:%2: %3").arg(path).arg(n + 1).arg(*error);
  }
  return std::nullopt;
}
