#pragma once
// The map file of the MQTT bridge: which topic (and which field of its JSON
// payload) gives which variable, and how a number is written. One line per
// variable, `ID=TOPIC[#FIELD][ FORMAT]`; docs/protocol.md has the details.

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// A printf-like format with exactly one conversion among %d %i %f %e %g
// (flags - + space 0, width, precision), `%%` and literal text. Checked and
// taken apart here, so that text from outside never reaches printf as a
// format: only the conversion, rebuilt from its checked parts, does.
class NumberFormat {
public:
  // The format, or an error message.
  static std::optional<NumberFormat> parse(const QString &text, QString &error);
  QString format(double number) const;

private:
  QString prefix_;     // literal text before the conversion, %% already undone
  QString suffix_;     // and after it
  QByteArray spec_;    // e.g. "%+08.2f" or "%5lld"
  bool integer_ = false;
};

struct MapLine {
  int id = 0;
  QString topic;  // a subscription filter; may hold + and #
  QString field;  // dotted path into the JSON payload; empty for the whole payload
  std::optional<NumberFormat> format;
  int lineNumber = 0;
};

// One line that is no comment; returns an error message without the location.
std::optional<QString> parseMapLine(const QString &text, MapLine &line);

// Reads `path` into `lines`; on failure returns a message naming the file and
// line, and leaves `lines` as they were.
std::optional<QString> loadMapFile(const QString &path, QList<MapLine> &lines);

// Whether `topic` matches the subscription `filter` (+ one level, # the rest).
bool topicMatches(const QString &filter, const QString &topic);

// What a message with `payload` sets the line's variable to, or nothing when
// the payload is no JSON or lacks the field (the reason then goes to `why`).
std::optional<QString> valueFor(const MapLine &line, const QByteArray &payload, QString &why);
