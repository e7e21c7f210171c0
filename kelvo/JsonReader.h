#pragma once
// Reads the JSON-RPC messages of docs/protocol.md, in the client and in the
// reference server. QJsonDocument would do, but it takes about a second for a
// value of 16 MiB, more than a blocking call may wait. This reader encodes the
// runs between escapes whole, and straight into the UTF-8 the caller wants: a
// value of 16 MiB would take 32 MiB as a QString, and fresh memory costs more
// than the copying. It accepts the JSON of RFC 8259, nested up to MaxJsonDepth.

#include <QByteArray>
#include <QByteArrayView>
#include <QStringView>

#include <optional>
#include <vector>

namespace kelvo {

struct Json {
  enum class Type { Null, Bool, Number, String, Array, Object };
  struct Member;

  Type type = Type::Null;
  bool boolean = false;
  double number = 0;
  QByteArray string;            // UTF-8
  std::vector<Json> items;      // of an array
  std::vector<Member> members;  // of an object, in the order written

  // The member called `key` (the last one, if the name repeats), or nullptr.
  const Json *member(QByteArrayView key) const;
  // The number, if it is a whole one that a qint64 holds.
  std::optional<qint64> integer() const;
};

struct Json::Member {
  QByteArray key;
  Json value;
};

// Arrays and objects nested in each other, the outermost one included.
inline constexpr int MaxJsonDepth = 64;

// The value `text` holds, or nullopt when it is not one JSON value.
std::optional<Json> readJson(QStringView text);

} // namespace kelvo
