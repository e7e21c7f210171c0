#pragma once
// The config file of `orvotron-sim --config FILE`, for running it as a
// service: one `option=value` per line with the names of the long options,
// `#` comments. The options it gives come before the command line's, so that
// those win.

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

struct ConfigOptions {
  QSet<QString> withValue; // e.g. "port"
  QSet<QString> flags;     // e.g. "demo"; `demo=true` or plain `demo`
  QSet<QString> paths;     // taken relative to the config file's folder
};

// Appends the file's options to `arguments` as `--name value`; on failure
// returns a message naming the file and line.
std::optional<QString> readConfigFile(const QString &path, const ConfigOptions &known, QStringList &arguments);
