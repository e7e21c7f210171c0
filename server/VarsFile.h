#pragma once
// Reading the variables file: one `ID=VALUE` per line, `ID=@PATH` for a file's
// content. The format is described in docs/protocol.md.

#include <QMap>
#include <QString>

#include <optional>

// Turns the escapes of a value (\n \t \r \\ \@) into their characters; any
// other backslash stays as it is.
QString unescapeValue(const QString &text);

// Reads `path` into `values` (later lines win). On failure returns a message
// naming the file and line, and leaves `values` partly filled.
std::optional<QString> loadVarsFile(const QString &path, QMap<int, QString> &values);
