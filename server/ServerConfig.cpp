/*
 * Turns a config file into command-line arguments: readConfigFile has readLines hand each line to
 * parseOption, which splits it at the first equals sign, checks the name against the known options
 * and appends the result.
 */
#include "server/ServerConfig.h"

#include "server/LineFile.h"

#include <QDir>
#include <QFileInfo>

namespace {

// One line that is no comment; returns an error message without the location.
std::optional<QString> parseOption(const QString &line, const QDir &base, const ConfigOptions &known,
                                   QStringList &arguments) {
  // Without an equals sign this is -1, and left(-1) yields the whole line as the name.
  const qsizetype equals = line.indexOf('=');
  const QString name = line.left(equals).trimmed();
  const QString value = equals < 0 ? QString() : line.mid(equals + 1).trimmed();
  if (known.flags.contains(name)) {
    if (equals >= 0 && value != QLatin1String("true") && value != QLatin1String("false"))
      return QString("%1 takes true or false").arg(name);
    // A bare flag counts as true, while demo= with nothing after it was refused above; demo=false
    // appends nothing.
    if (value != QLatin1String("false"))
      arguments << "--" + name;
    return std::nullopt;
  }
  if (!known.withValue.contains(name))
    return QString("unknown option \"%1\"").arg(name);
  if (equals < 0 || value.isEmpty())
    return QString("expected %1=VALUE").arg(name);
  // absoluteFilePath returns an absolute value unchanged.
  arguments << "--" + name << (known.paths.contains(name) ? base.absoluteFilePath(value) : value);
  return std::nullopt;
}

} // namespace

std::optional<QString> readConfigFile(const QString &path, const ConfigOptions &known, QStringList &arguments) {
  const QDir base = QFileInfo(path).absoluteDir();
  return readLines(path,
                   [&](const QString &line, int) { return parseOption(line.trimmed(), base, known, arguments); });
}
