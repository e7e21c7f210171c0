#pragma once
// Files that hold secrets: the broker's user name and password, and the token
// for writes. Like ssh with its keys, we refuse a file that anyone but its
// owner may read, or that belongs to someone else.

#include <QByteArray>
#include <QString>

#include <optional>

struct Credentials {
  QString username;
  QString password;
};

// `username=...` and `password=...` lines; blank lines and `#` comments are skipped.
std::optional<QString> readCredentials(const QString &path, Credentials &credentials);

// The first line of the file, without surrounding white space; must not be empty.
std::optional<QString> readToken(const QString &path, QByteArray &token);

// Whether `given` equals `token`, in a time that does not depend on where
// they first differ.
bool sameToken(const QByteArray &given, const QByteArray &token);
