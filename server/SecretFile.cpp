/*
 * Reads secrets from files that only their owner can open, and compares tokens. Both readers go
 * through readPrivate(), which checks owner, mode and size before it hands over any content, and
 * they return an error text or nothing.
 */
#include "server/SecretFile.h"

#include <QFile>
#include <QList>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// More than any password or token needs.
constexpr qint64 MaxSecretFile = 64 * 1024;

std::optional<QString> readPrivate(const QString &path, QByteArray &content) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return QString("cannot read %1: %2").arg(path, file.errorString());
  struct stat status {};
  // Asks about the open file, not the path, so the checks hold for what is read even if the path
  // is replaced meanwhile.
  if (::fstat(file.handle(), &status) != 0)
    return QString("cannot read %1").arg(path);
  if (status.st_uid != ::geteuid())
    return QString("%1 belongs to another user; it must be yours").arg(path);
  // Any group or other bit is refused: 0640 & 077 leaves 040, while 0600 leaves 0.
  if (status.st_mode & 077)
    return QString("%1 may be read by others (mode %2); make it yours alone: chmod 600 %1")
        .arg(path)
        .arg(status.st_mode & 0777, 4, 8, QChar('0'));
  if (file.size() > MaxSecretFile)
    return QString("%1 is too large for a secret").arg(path);
  content = file.readAll();
  return std::nullopt;
}

} // namespace

std::optional<QString> readCredentials(const QString &path, Credentials &credentials) {
  QByteArray content;
  if (auto error = readPrivate(path, content))
    return error;
  const QList<QByteArray> lines = content.split('\n');
  for (qsizetype n = 0; n < lines.size(); ++n) {
    const QByteArray line = lines[n].trimmed();
    if (line.isEmpty() || line.startsWith('#'))
      continue;
    // 9 is the length of both prefixes. A repeated key overrides the earlier one, and a missing
    // password stays as the caller had it.
    if (line.startsWith("username="))
      credentials.username = QString::fromUtf8(line.mid(9));
    else if (line.startsWith("password="))
      credentials.password = QString::fromUtf8(line.mid(9));
    else
      return QString("%1:%2: expected username=... or password=...").arg(path).arg(n + 1);
  }
  if (credentials.username.isEmpty())
    return QString("%1: no username= line").arg(path);
  return std::nullopt;
}

std::optional<QString> readToken(const QString &path, QByteArray &token) {
  QByteArray content;
  if (auto error = readPrivate(path, content))
    return error;
  token = content.left(content.indexOf('\n')).trimmed();
  if (token.isEmpty())
    return QString("%1: the first line holds no token").arg(path);
  return std::nullopt;
}

bool sameToken(const QByteArray &given, const QByteArray &token) {
  // An empty token matches nothing, not even an empty `given`; it would also make the modulo below
  // divide by zero.
  if (token.isEmpty())
    return false;
  unsigned char difference = given.size() == token.size() ? 0 : 1;
  // Goes through all of `given` without stopping at a mismatch, so the time does not tell where
  // the first difference lies. The modulo keeps the index in range when lengths differ; "abc"
  // against "ab" already starts at 1 and stays unequal.
  for (qsizetype i = 0; i < given.size(); ++i)
    difference |= static_cast<unsigned char>(given[i] ^ token[i % token.size()]);
  return difference == 0;
}
