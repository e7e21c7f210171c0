#pragma once
// The JSON-RPC 2.0 messages that the client library and the reference server
// exchange over one WebSocket (see docs/protocol.md). Header-only so that the
// shared library keeps these helpers hidden instead of exporting them.

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringView>

#include <optional>

namespace kelvo::rpc {

inline constexpr int ParseError = -32700;
inline constexpr int InvalidRequest = -32600;
inline constexpr int MethodNotFound = -32601;
inline constexpr int InvalidParams = -32602;
inline constexpr int VariableNotFound = -32001;

// A value is at most 16 MiB of UTF-8 text (a whole feed fits). A message that
// carries one may be up to six times larger: JSON writes a control character
// as \u00XX, six bytes for one, and a sender may escape every character that
// way (a character of two to four UTF-8 bytes then takes six or twelve, never
// more than six per byte). The rest of a message gets 64 KiB. Messages go out
// whole, one frame each, so this bounds frames as well.
inline constexpr qint64 MaxValueBytes = 16 * 1024 * 1024;
inline constexpr qint64 MaxMessage = 6 * MaxValueBytes + 64 * 1024;

// Whether `text` is short enough for a value. A UTF-16 unit takes at most three
// bytes of UTF-8, so only long texts need encoding to tell.
inline bool fitsInValue(const QString &text) {
  return text.size() <= MaxValueBytes / 3 || text.toUtf8().size() <= MaxValueBytes;
}

inline QString toText(const QJsonObject &message) {
  return QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact));
}

inline QJsonObject request(qint64 id, const QString &method, const QJsonObject &params) {
  return {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}};
}

inline QJsonObject result(const QJsonValue &id, const QJsonValue &value) {
  return {{"jsonrpc", "2.0"}, {"id", id}, {"result", value}};
}

inline QJsonObject error(const QJsonValue &id, int code, const QString &message) {
  return {{"jsonrpc", "2.0"},
          {"id", id},
          {"error", QJsonObject{{"code", code}, {"message", message}}}};
}

// How many characters `c` takes in a JSON string.
inline qsizetype quotedSize(char16_t c) {
  if (c >= 0x20 && c != '"' && c != '\\')
    return 1;
  const bool shortEscape =
      c == '"' || c == '\\' || c == '\b' || c == '\f' || c == '\n' || c == '\r' || c == '\t';
  return shortEscape ? 2 : 6;
}

// Appends `text` as a JSON string, quotes and escapes included. Written by
// hand: a value may be a feed of 16 MiB, and QJsonDocument takes most of a
// second for that, longer than a blocking call may wait. The room is made
// once, measured first.
inline void appendQuoted(QString &out, QStringView text) {
  qsizetype size = 2;
  for (QChar c : text)
    size += quotedSize(c.unicode());
  const qsizetype start = out.size();
  out.resize(start + size);
  char16_t *at = reinterpret_cast<char16_t *>(out.data()) + start;
  *at++ = '"';
  for (QChar qc : text) {
    const char16_t c = qc.unicode();
    if (quotedSize(c) == 1) {
      *at++ = c;
      continue;
    }
    *at++ = '\\';
    switch (c) {
    case '\b': *at++ = 'b'; break;
    case '\f': *at++ = 'f'; break;
    case '\n': *at++ = 'n'; break;
    case '\r': *at++ = 'r'; break;
    case '\t': *at++ = 't'; break;
    case '"': case '\\': *at++ = c; break;
    default: // \u00XX
      for (char16_t digit : {u'u', u'0', u'0', u"0123456789abcdef"[c >> 4], u"0123456789abcdef"[c & 15]})
        *at++ = digit;
      break;
    }
  }
  *at = '"';
}

// The messages that carry a value, as text: built around appendQuoted()
// rather than through QJsonObject, which is as slow for a long value.
inline QString stringResultText(const QJsonValue &id, const QString &value) {
  const QByteArray idText = QJsonDocument(QJsonArray{id}).toJson(QJsonDocument::Compact);
  QString text = "{\"jsonrpc\":\"2.0\",\"id\":" + QString::fromUtf8(idText.sliced(1, idText.size() - 2)) +
                 ",\"result\":";
  appendQuoted(text, value);
  text += u'}';
  return text;
}

inline QString variableChangedText(int id, const QString &value) {
  QString text = "{\"jsonrpc\":\"2.0\",\"method\":\"VariableChanged\",\"params\":{\"id\":" +
                 QString::number(id) + ",\"value\":";
  appendQuoted(text, value);
  text += u"}}";
  return text;
}

inline QString setValueText(qint64 requestId, int id, const QString &value) {
  QString text = "{\"jsonrpc\":\"2.0\",\"id\":" + QString::number(requestId) +
                 ",\"method\":\"SetValue\",\"params\":{\"id\":" + QString::number(id) + ",\"value\":";
  appendQuoted(text, value);
  text += u"}}";
  return text;
}

// Variable ids are 32-bit integers; JSON carries them as doubles, so a value
// like 1.5 or 1e12 must be refused rather than silently truncated.
inline std::optional<int> toVariableId(double number) {
  if (number < -2147483648.0 || number > 2147483647.0 || number != static_cast<qint64>(number))
    return std::nullopt;
  return static_cast<int>(number);
}

} // namespace kelvo::rpc
