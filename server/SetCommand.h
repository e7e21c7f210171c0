#pragma once
#include <QStringList>

// `orvotron-sim set [--host H] [--port P] ID VALUE`: sets one variable on a
// running server. Returns the process exit code; prints why on failure.
int runSetCommand(const QStringList &arguments);
