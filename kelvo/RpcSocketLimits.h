#pragma once
// The message limits of RpcProtocol.h applied to a QWebSocket, for the
// programs that use Qt's WebSockets (the reference server and its set
// command). Apart from RpcProtocol.h so that the client library, which has a
// WebSocket of its own, never includes <QWebSocket>.

#include "kelvo/RpcProtocol.h"

#include <QWebSocket>

namespace kelvo::rpc {

// Any message up to MaxMessage, none larger. Messages go out whole, in one
// frame each: Qt 6.4 closes the connection (1007, invalid UTF-8) when a
// character of several UTF-8 bytes is split between two frames of a text
// message, which its default of 512 KiB frames does to long values.
inline void setMessageLimits(QWebSocket &socket) {
  socket.setMaxAllowedIncomingMessageSize(MaxMessage);
  socket.setMaxAllowedIncomingFrameSize(MaxMessage);
  socket.setOutgoingFrameSize(MaxMessage);
}

} // namespace kelvo::rpc
