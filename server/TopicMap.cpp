/*
 * Parses map lines into a topic filter, a field path and a number format, and turns message
 * payloads into the text for a variable. loadMapFile passes each line to parseMapLine, which has
 * the filter checked by mosquitto and the format by NumberFormat::parse. valueFor then works from
 * the resulting MapLine: it takes the payload whole or walks its JSON one key at a time with
 * member, and writes what it finds through the format if there is one.
 */
#include "server/TopicMap.h"

#include "server/LineFile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QStringList>

#include <algorithm>
#include <cmath>

#include <mosquitto.h>

namespace {

// Wider fields and more digits are no use on a dashboard, and keep a
// conversion's output small whatever the map file says.
constexpr int MaxWidthDigits = 2;
constexpr int MaxPrecisionDigits = 2;
// Past this a double no longer fits in a long long.
constexpr double LargestInteger = 9.2e18;

// Up to `most` decimal digits from `at`; false if there are more.
bool takeDigits(const QString &text, qsizetype &at, int most, QByteArray &spec) {
  int count = 0;
  // isDigit also accepts digits of other scripts; the bound of 0x80 keeps to ASCII, so the cast to
  // char loses nothing. The run is consumed to its end even past the limit, and the count then
  // decides.
  for (; at < text.size() && text[at].isDigit() && text[at].unicode() < 0x80; ++at, ++count)
    spec += char(text[at].unicode());
  return count <= most;
}

// The conversion starting at the `%` at `at`; advances `at` past it.
std::optional<QString> takeConversion(const QString &text, qsizetype &at, QByteArray &spec, bool &integer) {
  // The parts are taken in printf's fixed order: %+08.2f yields the flags + and 0, the width 8,
  // the precision 2 and the kind f.
  spec = "%";
  for (++at; at < text.size() && QStringLiteral("-+ 0").contains(text[at]); ++at)
    spec += char(text[at].unicode());
  if (!takeDigits(text, at, MaxWidthDigits, spec))
    return QString("width of more than %1 digits").arg(MaxWidthDigits);
  if (at < text.size() && text[at] == '.') {
    spec += '.';
    if (!takeDigits(text, ++at, MaxPrecisionDigits, spec))
      return QString("precision of more than %1 digits").arg(MaxPrecisionDigits);
  }
  if (at == text.size())
    return QString("incomplete conversion at the end");
  // A star or a length modifier such as the l of %ld lands here as the kind and is refused, so the
  // finished conversion reads exactly one argument of a known type.
  const QChar kind = text[at++];
  integer = kind == 'd' || kind == 'i';
  // The lld must match the long long that format passes; a plain d would make printf read an int.
  if (integer)
    spec += "lld";
  else if (kind == 'f' || kind == 'e' || kind == 'g')
    spec += char(kind.unicode());
  else
    return QString("unsupported conversion %%1 (only %d %i %f %e %g)").arg(kind);
  return std::nullopt;
}

// A text that reads as a number goes through the format; any other stays as it is.
QString formatted(const QString &text, const std::optional<NumberFormat> &format) {
  if (!format)
    return text;
  bool ok = false;
  const double number = text.trimmed().toDouble(&ok);
  return ok && std::isfinite(number) ? format->format(number) : text;
}

// A number sent as a JSON string is formatted like a bare one, booleans ignore the format, and
// null becomes an empty text. Without a format a number gets the fewest digits that read back as
// the same double.
QString jsonText(const QJsonValue &value, const std::optional<NumberFormat> &format) {
  switch (value.type()) {
  case QJsonValue::String: return formatted(value.toString(), format);
  case QJsonValue::Bool: return value.toBool() ? "true" : "false";
  case QJsonValue::Double:
    return format ? format->format(value.toDouble())
                  : QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
  case QJsonValue::Object: return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
  case QJsonValue::Array: return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
  default: return QString();
  }
}

// The member `key` of an object, or the element it numbers in an array.
std::optional<QJsonValue> member(const QJsonValue &value, const QString &key) {
  if (value.isObject() && value.toObject().contains(key))
    return value.toObject().value(key);
  bool ok = false;
  // In [7,9] the key 1 gives 9, while 2, -1 or a word gives nothing.
  const int index = key.toInt(&ok);
  if (value.isArray() && ok && index >= 0 && index < value.toArray().size())
    return value.toArray().at(index);
  return std::nullopt;
}

// The `#` that starts the field: one that follows text within a level. A `#`
// that begins a level is the multi-level wildcard.
qsizetype fieldSeparator(const QString &target) {
  // Starting at 1 keeps a leading # a wildcard and makes target[i - 1] valid. For home/a#temp the
  // result is 6, for home/# it is -1.
  for (qsizetype i = 1; i < target.size(); ++i)
    if (target[i] == '#' && target[i - 1] != '/')
      return i;
  return -1;
}

} // namespace

std::optional<NumberFormat> NumberFormat::parse(const QString &text, QString &error) {
  NumberFormat format;
  QString literal;
  // Literal text gathers for the prefix until the conversion is met, then afresh for the suffix:
  // "T %.1f %%" gives the prefix "T ", the conversion %.1f and the suffix " %". The doubled
  // percent sign is tested before seen, so it may also follow the conversion.
  bool seen = false;
  for (qsizetype at = 0; at < text.size();) {
    if (text[at] != '%') {
      literal += text[at++];
    } else if (at + 1 < text.size() && text[at + 1] == '%') {
      literal += '%';
      at += 2;
    } else if (seen) {
      error = "more than one conversion";
      return std::nullopt;
    } else {
      if (auto problem = takeConversion(text, at, format.spec_, format.integer_)) {
        error = *problem;
        return std::nullopt;
      }
      format.prefix_ = literal;
      literal.clear();
      seen = true;
    }
  }
  if (!seen) {
    error = "no conversion (one of %d %i %f %e %g)";
    return std::nullopt;
  }
  format.suffix_ = literal;
  return format;
}

QString NumberFormat::format(double number) const {
  if (!integer_)
    return prefix_ + QString::asprintf(spec_.constData(), number) + suffix_;
  // Written as a negation so that NaN, which fails every comparison, takes this branch too.
  // llround has no defined result for such values or for those beyond long long.
  if (!(std::abs(number) < LargestInteger))
    return prefix_ + QString::number(number, 'g', QLocale::FloatingPointShortest) + suffix_;
  // llround takes halves away from zero: 2.5 becomes 3 and -2.5 becomes -3.
  return prefix_ + QString::asprintf(spec_.constData(), static_cast<long long>(std::llround(number))) + suffix_;
}

std::optional<QString> parseMapLine(const QString &text, MapLine &line) {
  const qsizetype equals = text.indexOf('=');
  if (equals < 0)
    return QString("expected ID=TOPIC[#FIELD][ FORMAT]");
  bool ok = false;
  line.id = text.left(equals).trimmed().toInt(&ok);
  if (!ok)
    return QString("not a variable id: \"%1\"").arg(text.left(equals).trimmed());
  const QString rest = text.mid(equals + 1).trimmed();
  // A tab parts topic and format as a space does; a topic holds neither.
  const auto blank = std::find_if(rest.cbegin(), rest.cend(), [](QChar c) { return c.isSpace(); });
  const qsizetype space = blank == rest.cend() ? -1 : blank - rest.cbegin();
  const QString target = space < 0 ? rest : rest.left(space);
  if (target.isEmpty())
    return QString("no topic after =");
  const qsizetype separator = fieldSeparator(target);
  line.topic = separator < 0 ? target : target.left(separator);
  line.field = separator < 0 ? QString() : target.mid(separator + 1);
  // An empty part comes from a bare # at the end or from a leading, trailing or doubled dot. It
  // must be refused here because valueFor takes an empty field to mean the whole payload.
  if (separator >= 0 && line.field.split('.').contains(QString()))
    return QString("empty field name in \"%1\"").arg(target);
  // This has to follow the split, since the # before a field would make the filter invalid.
  if (mosquitto_sub_topic_check(line.topic.toUtf8().constData()) != MOSQ_ERR_SUCCESS)
    return QString("not a topic: \"%1\" (+ and # stand for whole levels, # only for the last)").arg(line.topic);
  line.format.reset();
  if (space < 0)
    return std::nullopt;
  QString error;
  line.format = NumberFormat::parse(rest.mid(space).trimmed(), error);
  if (!line.format)
    return QString("bad format \"%1\": %2").arg(rest.mid(space).trimmed(), error);
  return std::nullopt;
}

std::optional<QString> loadMapFile(const QString &path, QList<MapLine> &lines) {
  QList<MapLine> read;
  const auto error = readLines(path, [&](const QString &text, int number) -> std::optional<QString> {
    MapLine line;
    line.lineNumber = number;
    if (auto problem = parseMapLine(text.trimmed(), line))
      return problem;
    // Lines that repeat an id or a topic are all kept, in the order they come.
    read << line;
    return std::nullopt;
  });
  if (error)
    return error;
  if (read.isEmpty())
    return QString("%1 maps no topic to a variable").arg(path);
  lines = read;
  return std::nullopt;
}

bool topicMatches(const QString &filter, const QString &topic) {
  bool result = false;
  // A filter or topic that mosquitto rejects counts as no match.
  return mosquitto_topic_matches_sub(filter.toUtf8().constData(), topic.toUtf8().constData(), &result) ==
             MOSQ_ERR_SUCCESS &&
         result;
}

std::optional<QString> valueFor(const MapLine &line, const QByteArray &payload, QString &why) {
  // Without a field the payload is not parsed as JSON, so a plain 21.5 works.
  if (line.field.isEmpty())
    return formatted(QString::fromUtf8(payload), line.format);
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(payload, &error);
  if (error.error != QJsonParseError::NoError || document.isNull()) {
    why = "payload is no JSON: " + error.errorString();
    return std::nullopt;
  }
  QJsonValue value = document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
  // For {"s":[{"t":4}]} and the field s.0.t, value becomes the array, then its first object, then
  // 4. A member whose own name holds a dot cannot be reached.
  for (const QString &key : line.field.split('.')) {
    const auto next = member(value, key);
    if (!next) {
      why = "payload has no field " + line.field;
      return std::nullopt;
    }
    value = *next;
  }
  return jsonText(value, line.format);
}
