#pragma once
// Where the unix socket of the single-instance link lives (InstanceLinkUnix.cpp).

#include <QString>
#include <QStringList>

// A folder only this user can enter: $XDG_RUNTIME_DIR where it is set, else
// a folder of our own in the temporary folder, made with mode 0700. Its owner
// and mode are checked before each use; empty (and said on standard error)
// when it belongs to someone else, is no folder, or others may enter it.
QString PrivateFolder();
// The names the socket may take in PrivateFolder(), in the order they are
// tried; empty when there is no such folder. InstanceSocketPath() is the
// first where nothing is or a socket is (never following a link); it is
// empty when every one is taken by something else, and then
// InstanceSocketBlocked() is true.
QStringList InstanceSocketCandidates();
