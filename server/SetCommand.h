#pragma once
#include <QStringList>

// `orvotron-sim set [--host H] [--port P] [--token-file F] ID VALUE`: sets one variable on a
// running server; a VALUE of `@PATH` sends the content of that file. Returns
// the process exit code; prints why on failure.
int runSetCommand(const QStringList &arguments);
