/*
 * Turns the text of a variables file into entries of a map from id to value. loadVarsFile hands
 * each line to parseLine, which either unescapes the text after the equals sign or has
 * readValueFile fetch another file's content unchanged. Errors travel back as an optional message,
 * where nothing means success.
 */
#include "server/VarsFile.h"

#include "kelvo/RpcProtocol.h"
#include "server/LineFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

// One pass from left to right, so an escaped backslash cannot start a second escape: the three
// characters \\n become \n, not a line break.
QString unescapeValue(const QString &text) {
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    // A lone backslash at the very end has no partner and is kept.
    if (c != '\\' || i + 1 == text.size()) {
      out += c;
      continue;
    }
    const QChar next = text[++i];
    switch (next.unicode()) {
    case 'n': out += '\n'; break;
    case 't': out += '\t'; break;
    case 'r': out += '\r'; break;
    case '\\': out += '\\'; break;
    case '@': out += '@'; break;
    default: out += c; out += next; break;
    }
  }
  return out;
}

std::optional<QString> readValueFile(const QString &path, QString &content) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return QString("cannot read %1: %2").arg(path, file.errorString());
  const QString tooLong = QString("%1 holds more than a value may (16 MiB)").arg(path);
  // A file too large is refused before it is read whole. The text is measured
  // again: a pipe has no size, and each byte of bad UTF-8 becomes U+FFFD, three.
  if (file.size() > kelvo::rpc::MaxValueBytes)
    return tooLong;
  content = QString::fromUtf8(file.readAll());
  if (!kelvo::rpc::fitsInValue(content))
    return tooLong;
  return std::nullopt;
}

namespace {

// One non-comment line; returns an error message without the location.
std::optional<QString> parseLine(const QString &line, const QDir &base, QMap<int, QString> &values) {
  // The first equals sign splits the line, so 5=a=b gives variable 5 the value a=b.
  const qsizetype equals = line.indexOf('=');
  if (equals < 0)
    return QString("expected ID=VALUE");
  bool ok = false;
  const int id = line.left(equals).trimmed().toInt(&ok);
  if (!ok)
    return QString("not a variable id: \"%1\"").arg(line.left(equals).trimmed());
  const QString raw = line.mid(equals + 1);
  // Tested before unescaping, so \@home yields the literal text @home instead of opening a file.
  if (!raw.startsWith('@')) {
    values[id] = unescapeValue(raw);
    if (!kelvo::rpc::fitsInValue(values[id]))
      return QString("value longer than 16 MiB");
    return std::nullopt;
  }
  const QString path = raw.mid(1).trimmed();
  if (path.isEmpty())
    return QString("empty file name after @");
  QString content;
  if (auto error = readValueFile(base.absoluteFilePath(path), content))
    return error;
  values[id] = content;
  return std::nullopt;
}

} // namespace

std::optional<QString> loadVarsFile(const QString &path, QMap<int, QString> &values) {
  // Relative @ paths start at the variables file's own folder, not the working directory.
  const QDir base = QFileInfo(path).absoluteDir();
  return readLines(path, [&](const QString &line, int) { return parseLine(line, base, values); });
}
