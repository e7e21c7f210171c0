#pragma once
// Reading the variables file: one `ID=VALUE` per line, `ID=@PATH` for a file's
// content. The format is described in docs/protocol.md.

#include <QMap>
#include <QString>

#include <optional>

// Turns the escapes of a value (\n \t \r \\ \@) into their characters; any
// other backslash stays as it is.
QString unescapeValue(const QString &text);

// Reads the whole file at `path` as a value (UTF-8, not unescaped) into
// `content`. On failure, also for a file larger than a value may be, returns a
// message naming the file.
std::optional<QString> readValueFile(const QString &path, QString &content);

// Reads `path` into `values` (later lines win). On failure returns a message
// naming the file and line, and leaves `values` partly filled.
std::optional<QString> loadVarsFile(const QString &path, QMap<int, QString> &values);
