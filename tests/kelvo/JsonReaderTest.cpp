// The JSON reader that client and server read messages with, against
// QJsonDocument as the reference for what valid JSON means.

#include "kelvo/JsonReader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using kelvo::Json;
using kelvo::readJson;

namespace {

// Rebuilds the reader's tree as Qt's own type, calling itself for nested values, so that one ==
// compares whole documents. Keys and strings are decoded from UTF-8 on the way.
QJsonValue toQt(const Json &json) {
  switch (json.type) {
  case Json::Type::Null: return QJsonValue::Null;
  case Json::Type::Bool: return json.boolean;
  case Json::Type::Number: return json.number;
  case Json::Type::String: return QString::fromUtf8(json.string);
  case Json::Type::Array: {
    QJsonArray array;
    for (const Json &item : json.items)
      array << toQt(item);
    return array;
  }
  case Json::Type::Object: {
    QJsonObject object;
    for (const Json::Member &member : json.members)
      object.insert(QString::fromUtf8(member.key), toQt(member.value));
    return object;
  }
  }
  return QJsonValue::Undefined;
}

// QJsonDocument reads only arrays and objects; a scalar goes inside one.
QJsonValue qtReading(const QString &text) {
  // The text 7 is read as [7] and taken out again. If Qt refused a text, the array would be empty
  // and first() would give Undefined, which equals nothing toQt makes of the listed types, so the
  // comparison would fail rather than pass by accident.
  return QJsonDocument::fromJson(("[" + text + "]").toUtf8()).array().first();
}

} // namespace

TEST(JsonReader, ReadsWhatQJsonDocumentReads) {
  // Each copy is a plain run broken by two JSON escapes, a quote and a line break; 20000 copies
  // make a string of over a million characters.
  const QString longText =
      QString("plain run of text, then a quote \\\" and a line break\\n ").repeated(20000);
  const QStringList texts = {
      R"({"jsonrpc":"2.0","id":7,"result":"12.4 °C"})",
      " {\t\"a\" :\r\n[ 1 , -2.5e3 , 0 , -0 , 1E+2 , 4.5e-1 , 123456789012 , true , false , null , { } ,"
      " [ ] ] } ",
      R"("\" \\ \/ \b \f \n \r \t \u00fc \u00FC \u2713 \ud83d\ude00 \u0000 end")",
      "\"Grüße ✓ 😀 written as they are\"",
      R"({"params":{"id":-2147483648,"value":""},"method":"VariableChanged"})",
      R"([[[[["deep"]]]]])",
      "\"" + longText + "\"",
  };
  for (const QString &text : texts) {
    SCOPED_TRACE(text.left(80).toStdString());
    const auto json = readJson(text);
    ASSERT_TRUE(json.has_value());
    EXPECT_EQ(toQt(*json), qtReading(text));
  }
}

TEST(JsonReader, RefusesWhatIsNotOneJsonValue) {
  const QStringList texts = {
      "", " ", "{", "}", R"({"a"})", R"({"a":})", R"({"a":1,})", "[1,]", "[1 2]", "[1]]", "{} {}",
      "{a:1}", "'text'", "01", "1.", ".5", "-", "1e", "+1", "tru", "nul", "True", "NaN", "Infinity",
      R"("open)", R"("\x")", R"("\u12")", R"("\u12G4")", R"("\u+123")", "\"raw\nline break\"",
      "\"tab\tinside\"", R"({"a":1}garbage)",
  };
  for (const QString &text : texts)
    EXPECT_FALSE(readJson(text).has_value()) << text.toStdString();
}

TEST(JsonReader, KeepsTheLastOfRepeatedNamesAndLimitsNesting) {
  const auto repeated = readJson(QStringLiteral(R"({"id":1,"id":2})"));
  ASSERT_TRUE(repeated.has_value());
  EXPECT_EQ(repeated->member("id")->number, 2);
  EXPECT_EQ(repeated->member("missing"), nullptr);

  // A depth of 3 gives [[[]]], valid JSON at any depth, so only the limit can make the reader
  // refuse it. MaxJsonDepth itself is still allowed.
  const auto nested = [](int depth) { return QString("[").repeated(depth) + QString("]").repeated(depth); };
  EXPECT_TRUE(readJson(nested(kelvo::MaxJsonDepth)).has_value());
  EXPECT_FALSE(readJson(nested(kelvo::MaxJsonDepth + 1)).has_value())
      << "a deep message must not exhaust the stack";
  EXPECT_FALSE(readJson(nested(100000)).has_value());
}

TEST(JsonReader, TellsWholeNumbersThatFitFromOthers) {
  const std::vector<std::pair<QString, std::optional<qint64>>> cases = {
      {"7", 7}, {"-7", -7}, {"0", 0}, {"1e3", 1000}, {"9007199254740992", 9007199254740992LL},
      {"1.5", std::nullopt}, {"1e300", std::nullopt}, {"\"7\"", std::nullopt}, {"null", std::nullopt},
  };
  // The value decides, not the spelling: 1e3 counts as 1000, while 1.5 has a fraction and 1e300 is
  // beyond 64 bits. A string holding 7 is no number. The result is dereferenced unchecked because
  // each text is valid JSON.
  for (const auto &[text, expected] : cases)
    EXPECT_EQ(readJson(text)->integer(), expected) << text.toStdString();
}
