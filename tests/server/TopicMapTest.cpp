// The map file of the MQTT bridge: its lines, topic filters, JSON fields and
// number formats, taken apart without a broker.

#include "server/TopicMap.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <vector>

using testing_support::writeTempFile;

namespace {

// Runs tables of map lines, topics and payloads through the parser, the matcher and the converter,
// without any network. A map line is first parsed into a MapLine, which then turns a payload into
// the variable's new value or leaves the variable alone. Parsing and loading return an optional
// error, so an empty optional means success. The value tests go through valueOf, which chains both
// steps and folds every outcome into one string that a table row can state.
struct GoodLine {
  QString text;
  int id;
  QString topic;
  QString field;
  // Only whether a format was found; what it does to a number is checked by the value tests.
  bool formatted;
};

struct Conversion {
  QByteArray payload;
  QString line;
  QString value; // what the variable becomes
};

// Parses `text` and applies it to `payload`. `why`, if given, receives the reason valueFor
// reported.
QString valueOf(const QString &text, const QByteArray &payload, QString *why = nullptr) {
  MapLine line;
  // A mistake in a table row shows up as the parser's message in the failed comparison, not as a
  // wrong value.
  if (auto error = parseMapLine(text, line))
    return "(bad line: " + *error + ")";
  QString reason;
  const auto value = valueFor(line, payload, reason);
  if (why)
    *why = reason;
  // No value means the variable keeps its old one. That differs from an empty string, which is a
  // value and is stored.
  return value ? *value : "(unchanged)";
}

} // namespace

TEST(TopicMapLines, TakeTopicFieldAndFormatApart) {
  // A # that fills a whole topic level is the wildcard; a # after other text starts the field. So
  // "home/##value" is the topic "home/#" with the field "value". The first blank or tab after the
  // topic or field starts the format, and blanks around the id are dropped.
  const std::vector<GoodLine> cases = {
      {"101=home/outside/temperature %.1f °C", 101, "home/outside/temperature", "", true},
      {"102=zigbee/livingroom#temperature", 102, "zigbee/livingroom", "temperature", false},
      {"103=zigbee/livingroom#temperature %.1f °C", 103, "zigbee/livingroom", "temperature", true},
      {" -7 = sensors/+/power#state.watts", -7, "sensors/+/power", "state.watts", false},
      {"1=home/#", 1, "home/#", "", false},
      {"2=#", 2, "#", "", false},
      {"3=home/##value", 3, "home/#", "value", false},
      {"4=+#a.0.b   %5d W", 4, "+", "a.0.b", true},
      {"5=home/power\t%d W", 5, "home/power", "", true}, // a tab before the format
  };
  for (const GoodLine &c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    MapLine line;
    const auto error = parseMapLine(c.text, line);
    // Stops here on an error, because the parts of a line that failed to parse mean nothing.
    ASSERT_FALSE(error) << error->toStdString();
    EXPECT_EQ(line.id, c.id);
    EXPECT_EQ(line.topic, c.topic);
    EXPECT_EQ(line.field, c.field);
    EXPECT_EQ(line.format.has_value(), c.formatted);
  }
}

TEST(TopicMapLines, RefuseBadLinesAndFormats) {
  // A format needs exactly one numeric conversion, and %% is plain text, so "100%%" has none. In
  // "home/#temp" the # opens a level and must stand alone, which makes it a bad topic, while
  // "home/a#" is a good topic with an empty field. Three-digit widths and precisions are refused.
  const std::vector<std::pair<QString, QString>> cases = {
      {"no equals sign", "expected ID=TOPIC"},
      {"x=home/a", "not a variable id"},
      {"99999999999=home/a", "not a variable id"},
      {"1=", "no topic"},
      {"1=home/#/more", "not a topic"},
      {"1=home/a+", "not a topic"},
      {"1=home/#temp", "not a topic"},
      {"1=home/a#", "empty field name"},
      {"1=home/a#x..y", "empty field name"},
      {"1=home/a %s", "unsupported conversion %s"},
      {"1=home/a %n", "unsupported conversion %n"},
      {"1=home/a %x", "unsupported conversion %x"},
      {"1=home/a %*d", "unsupported conversion %*"},
      {"1=home/a %d and %d", "more than one conversion"},
      {"1=home/a °C only", "no conversion"},
      {"1=home/a 100%%", "no conversion"},
      {"1=home/a %.1", "incomplete conversion"},
      {"1=home/a %123d", "width"},
      {"1=home/a %.123f", "precision"},
  };
  for (const auto &[text, message] : cases) {
    MapLine line;
    const auto error = parseMapLine(text, line);
    // ASSERT, because the next line dereferences the error.
    ASSERT_TRUE(error) << text.toStdString();
    EXPECT_TRUE(error->contains(message)) << text.toStdString() << ": " << error->toStdString();
  }
}

TEST(TopicMapFile, SkipsCommentsAndNamesTheBadLine) {
  QList<MapLine> lines;
  const QString good = writeTempFile("map/good.txt", "# comment\n\n101=home/t %.1f °C\r\n  # indented\n102=a/b#c\n");
  ASSERT_FALSE(loadMapFile(good, lines));
  ASSERT_EQ(lines.size(), 2);
  EXPECT_EQ(lines[0].lineNumber, 3);
  EXPECT_EQ(lines[1].lineNumber, 5);

  const QString bad = writeTempFile("map/bad.txt", "101=home/t\n# fine\n102=home/u %s\n");
  const auto error = loadMapFile(bad, lines);
  ASSERT_TRUE(error);
  EXPECT_TRUE(error->startsWith(bad + ":3: ")) << error->toStdString();
  // A map without a single entry is an error, just like a file that can't be read.
  EXPECT_TRUE(loadMapFile(writeTempFile("map/empty.txt", "# nothing\n"), lines));
  EXPECT_TRUE(loadMapFile("/nonexistent/map.txt", lines));
}

TEST(TopicMapMatching, FollowsTheWildcards) {
  // + stands for exactly one level, # for any number including none, so "home/#" also matches
  // "home". As in MQTT, a leading wildcard does not match topics that begin with $.
  const std::vector<std::tuple<QString, QString, bool>> cases = {
      {"home/outside/temperature", "home/outside/temperature", true},
      {"home/outside/temperature", "home/outside/humidity", false},
      {"home/+/temperature", "home/kitchen/temperature", true},
      {"home/+/temperature", "home/kitchen/fridge/temperature", false},
      {"home/#", "home/kitchen/fridge/temperature", true},
      {"home/#", "home", true},
      {"home/#", "garden/pump", false},
      {"#", "anything/at/all", true},
      {"#", "$SYS/broker/uptime", false},
      {"+/+", "a/b", true},
      {"+/+", "a/b/c", false},
  };
  for (const auto &[filter, topic, matches] : cases)
    EXPECT_EQ(topicMatches(filter, topic), matches) << filter.toStdString() << " ~ " << topic.toStdString();
}

TEST(TopicMapValues, ReadFieldsAndFormatNumbers) {
  const QByteArray room = R"({"temperature":21.57,"count":3,"name":"Living room","on":true,"off":false,)"
                          R"("none":null,"state":{"temperature":19.25,"list":[1,"two"]},"text":"12.345"})";
  // A format applies only to numbers, including numbers inside JSON strings: "12.345" becomes
  // "12.3". Other text, nan and booleans pass through without it, so "open" does not become "open
  // °C". %d rounds, turning 2.6 into 3. JSON null gives an empty value. Objects and arrays come
  // out as compact JSON with sorted keys, which is why "list" precedes "temperature" in the last
  // state case. A numeric path part indexes an array from 0.
  const std::vector<Conversion> cases = {
      {"12.345", "1=t", "12.345"},
      {"12.345", "1=t %.1f °C", "12.3 °C"},
      {" 12.36 ", "1=t %.1f", "12.4"},
      {"-3", "1=t %+05d", "-0003"},
      {"7", "1=t %+d", "+7"},
      {"2.6", "1=t %d W", "3 W"},
      {"1234.5", "1=t %e", "1.234500e+03"},
      {"0.0001", "1=t %g", "0.0001"},
      {"42", "1=t 100%% at %-4i|", "100% at 42  |"},
      {"open", "1=t %.1f °C", "open"},
      {"nan", "1=t %.1f", "nan"},
      {"", "1=t %.1f", ""},
      {"Grüße", "1=t", "Grüße"},
      {room, "1=t#temperature", "21.57"},
      {room, "1=t#temperature %.1f °C", "21.6 °C"},
      {room, "1=t#count", "3"},
      {room, "1=t#name", "Living room"},
      {room, "1=t#name %.1f", "Living room"},
      {room, "1=t#text %.1f", "12.3"},
      {room, "1=t#on", "true"},
      {room, "1=t#off %d", "false"},
      {room, "1=t#none", ""},
      {room, "1=t#state.temperature %.2f", "19.25"},
      {room, "1=t#state.list", "[1,\"two\"]"},
      {room, "1=t#state.list.1", "two"},
      {room, "1=t#state", R"({"list":[1,"two"],"temperature":19.25})"},
      {"[5,6]", "1=t#1", "6"},
  };
  for (const Conversion &c : cases)
    EXPECT_EQ(valueOf(c.line, c.payload), c.value) << c.line.toStdString() << " on " << c.payload.toStdString();
}

TEST(TopicMapValues, LeaveTheVariableWhenTheFieldIsMissingOrNoJson) {
  // "21.5" is a readable number but has no fields to look in, so it counts as no JSON. A path that
  // runs into a plain value, as state.b does on 5, or past the end of an array is a missing field,
  // and the reason names the full path.
  const std::vector<std::tuple<QByteArray, QString, QString>> cases = {
      {R"({"temperature":21})", "1=t#humidity", "no field humidity"},
      {R"({"state":{"a":1}})", "1=t#state.b", "no field state.b"},
      {R"({"state":5})", "1=t#state.b", "no field state.b"},
      {"[1]", "1=t#3", "no field 3"},
      {"21.5", "1=t#temperature", "no JSON"},
      {"{broken", "1=t#temperature", "no JSON"},
  };
  for (const auto &[payload, line, reason] : cases) {
    QString why;
    // Both are checked: the variable must stay as it is, and the reason must tell a missing field
    // from an unreadable payload.
    EXPECT_EQ(valueOf(line, payload, &why), "(unchanged)") << line.toStdString();
    EXPECT_TRUE(why.contains(reason)) << why.toStdString();
  }
}
