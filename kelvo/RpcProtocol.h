#pragma once
// The JSON-RPC 2.0 messages that the client library and the reference server
// exchange over one WebSocket (see docs/protocol.md). Header-only so that the
// shared library keeps these helpers hidden instead of exporting them.

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace kelvo::rpc {

inline constexpr int ParseError = -32700;
inline constexpr int InvalidRequest = -32600;
inline constexpr int MethodNotFound = -32601;
inline constexpr int InvalidParams = -32602;
inline constexpr int VariableNotFound = -32001;

inline constexpr qint64 MaxIncomingMessage = 1024 * 1024;

inline QString toText(const QJsonObject &message) {
  return QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact));
}

inline QJsonObject request(qint64 id, const QString &method, const QJsonObject &params) {
  return {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}};
}

inline QJsonObject notification(const QString &method, const QJsonObject &params) {
  return {{"jsonrpc", "2.0"}, {"method", method}, {"params", params}};
}

inline QJsonObject result(const QJsonValue &id, const QJsonValue &value) {
  return {{"jsonrpc", "2.0"}, {"id", id}, {"result", value}};
}

inline QJsonObject error(const QJsonValue &id, int code, const QString &message) {
  return {{"jsonrpc", "2.0"},
          {"id", id},
          {"error", QJsonObject{{"code", code}, {"message", message}}}};
}

inline QJsonObject variableChanged(int id, const QString &value) {
  return notification("VariableChanged", {{"id", id}, {"value", value}});
}

// Variable ids are 32-bit integers; JSON carries them as doubles, so a value
// like 1.5 or 1e12 must be refused rather than silently truncated.
inline std::optional<int> toVariableId(const QJsonValue &value) {
  if (!value.isDouble())
    return std::nullopt;
  const double number = value.toDouble();
  if (number < -2147483648.0 || number > 2147483647.0 || number != static_cast<qint64>(number))
    return std::nullopt;
  return static_cast<int>(number);
}

} // namespace kelvo::rpc
