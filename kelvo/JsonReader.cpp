#include "kelvo/JsonReader.h"

#include <QStringEncoder>

#include <cmath>

namespace kelvo {

const Json *Json::member(QByteArrayView key) const {
  for (auto it = members.rbegin(); it != members.rend(); ++it)
    if (it->key == key)
      return &it->value;
  return nullptr;
}

std::optional<qint64> Json::integer() const {
  // 2^63 itself does not fit; every double below it that is whole does.
  if (type != Type::Number || number != std::trunc(number) || std::abs(number) >= 9223372036854775808.0)
    return std::nullopt;
  return qint64(number);
}

namespace {

class Reader {
public:
  explicit Reader(QStringView text) : text_(text) {}

  std::optional<Json> document() {
    Json value;
    if (!readValue(value, 0))
      return std::nullopt;
    skipSpace();
    if (at_ != text_.size())
      return std::nullopt;
    return value;
  }

private:
  char16_t peek() const { return at_ < text_.size() ? text_[at_].unicode() : 0; }

  void skipSpace() {
    while (at_ < text_.size() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r'))
      ++at_;
  }

  bool readValue(Json &value, int depth) {
    if (depth >= MaxJsonDepth)
      return false; // a message nested deeper would only be meant to exhaust the stack
    skipSpace();
    switch (peek()) {
    case '{': return readObject(value, depth);
    case '[': return readArray(value, depth);
    case '"': value.type = Json::Type::String; return readString(value.string);
    case 't': value.type = Json::Type::Bool; value.boolean = true; return readWord(u"true");
    case 'f': value.type = Json::Type::Bool; return readWord(u"false");
    case 'n': return readWord(u"null");
    default: value.type = Json::Type::Number; return readNumber(value.number);
    }
  }

  bool readObject(Json &value, int depth) {
    value.type = Json::Type::Object;
    ++at_;
    if (readEnd('}'))
      return true;
    for (;;) {
      Json::Member member;
      skipSpace();
      if (peek() != '"' || !readString(member.key))
        return false;
      skipSpace();
      if (peek() != ':')
        return false;
      ++at_;
      if (!readValue(member.value, depth + 1))
        return false;
      value.members.push_back(std::move(member));
      if (readEnd('}'))
        return true;
      if (!readComma())
        return false;
    }
  }

  bool readArray(Json &value, int depth) {
    value.type = Json::Type::Array;
    ++at_;
    if (readEnd(']'))
      return true;
    for (;;) {
      value.items.emplace_back();
      if (!readValue(value.items.back(), depth + 1))
        return false;
      if (readEnd(']'))
        return true;
      if (!readComma())
        return false;
    }
  }

  bool readEnd(char16_t bracket) {
    skipSpace();
    if (peek() != bracket)
      return false;
    ++at_;
    return true;
  }

  bool readComma() {
    if (peek() != ',')
      return false;
    ++at_;
    return true;
  }

  bool readWord(QStringView word) {
    if (!text_.mid(at_).startsWith(word))
      return false;
    at_ += word.size();
    return true;
  }

  bool readNumber(double &number) {
    const qsizetype start = at_;
    if (peek() == '-')
      ++at_;
    if (peek() == '0')
      ++at_;
    else if (!readDigits())
      return false;
    if (peek() == '.') {
      ++at_;
      if (!readDigits())
        return false;
    }
    if (peek() == 'e' || peek() == 'E') {
      ++at_;
      if (peek() == '+' || peek() == '-')
        ++at_;
      if (!readDigits())
        return false;
    }
    bool ok = false;
    number = text_.sliced(start, at_ - start).toDouble(&ok);
    return ok;
  }

  bool readDigits() {
    const qsizetype start = at_;
    while (peek() >= '0' && peek() <= '9')
      ++at_;
    return at_ > start;
  }

  // A feed has an escape every line or so; the runs between them are
  // encoded whole, into room made once the end of the string is known. The
  // encoder keeps the first half of a surrogate pair written as two escapes
  // until the second half comes.
  bool readString(QByteArray &out) {
    ++at_; // the opening quote
    const qsizetype end = closingQuote();
    if (end < 0)
      return false;
    QStringEncoder encoder(QStringEncoder::Utf8);
    // Room for the UTF-8 of every unit up to the quote; an escape is longer
    // than the unit it stands for.
    out.resize(encoder.requiredSpace(end - at_));
    char *written = out.data();
    qsizetype run = at_;
    while (at_ < end) {
      const char16_t c = text_[at_].unicode();
      if (c < 0x20)
        return false; // control characters must be escaped
      if (c != '\\') {
        ++at_;
        continue;
      }
      written = encoder.appendToBuffer(written, text_.sliced(run, at_ - run));
      const std::optional<char16_t> unit = readEscape();
      if (!unit)
        return false;
      written = encoder.appendToBuffer(written, QStringView(&*unit, 1));
      run = at_;
    }
    written = encoder.appendToBuffer(written, text_.sliced(run, at_ - run));
    out.truncate(written - out.constData());
    out.squeeze();
    ++at_; // the closing quote
    return true;
  }

  // Where the string that starts at at_ ends, or -1 if it does not.
  qsizetype closingQuote() const {
    for (qsizetype i = at_; i < text_.size(); i += text_[i] == '\\' ? 2 : 1)
      if (text_[i] == '"')
        return i;
    return -1;
  }

  // The UTF-16 unit an escape stands for.
  std::optional<char16_t> readEscape() {
    if (at_ + 1 >= text_.size())
      return std::nullopt;
    const char16_t c = text_[at_ + 1].unicode();
    at_ += 2;
    switch (c) {
    case '"': case '\\': case '/': return c;
    case 'b': return u'\b';
    case 'f': return u'\f';
    case 'n': return u'\n';
    case 'r': return u'\r';
    case 't': return u'\t';
    case 'u': break;
    default: return std::nullopt;
    }
    char16_t unit = 0;
    for (int i = 0; i < 4; ++i, ++at_) {
      const int digit = hexDigit(peek());
      if (digit < 0)
        return std::nullopt;
      unit = char16_t(unit * 16 + digit);
    }
    return unit;
  }

  static int hexDigit(char16_t c) {
    if (c >= '0' && c <= '9')
      return c - '0';
    if (c >= 'a' && c <= 'f')
      return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
      return c - 'A' + 10;
    return -1;
  }

  QStringView text_;
  qsizetype at_ = 0;
};

} // namespace

std::optional<Json> readJson(QStringView text) { return Reader(text).document(); }

} // namespace kelvo
