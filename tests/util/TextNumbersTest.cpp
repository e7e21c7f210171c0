#include "util/TextNumbers.h"

#include <gtest/gtest.h>

TEST(TryTextToInt, ReadsDecimalAndEveryHexForm) {
  const struct {
    const char *text;
    std::optional<int> expected;
  } cases[] = {
      {"31", 31},
      {"-31", -31},
      {" 42 ", 42},
      {"+7", 7},
      {"$1F", 31},
      {"0x1F", 31},
      {"0X1f", 31},
      {"x1F", 31},
      {"X1F", 31},
      {"-$1F", -31},
      {"$FFFFFFFF", -1},
      {"2147483647", 2147483647},
      {"-2147483648", INT_MIN},
      {"2147483648", std::nullopt},
      {"abc", std::nullopt},
      {"", std::nullopt},
      {"true", std::nullopt},
      {"12abc", std::nullopt},
      {"$", std::nullopt},
      {"1 2", std::nullopt},
      {"$100000000", std::nullopt},
  };
  for (const auto &c : cases)
    EXPECT_EQ(TryTextToInt(QString::fromUtf8(c.text)), c.expected) << c.text;
}

TEST(LeadingTextToInt, ReadsUpToTheFirstForeignCharacter) {
  const struct {
    const char *text;
    quint32 expected;
  } cases[] = {
      {"1234", 1234},     {"  1234", 1234}, {"1234abc", 1234},   {"", 0},           {"abc", 0},
      {"0x1A2B", 0x1A2B}, {"$ff", 255},     {"-1", 0xFFFFFFFFu}, {"4294967297", 1}, {"0x3a00007", 0x3a00007},
  };
  for (const auto &c : cases)
    EXPECT_EQ(LeadingTextToInt(QString::fromUtf8(c.text)), c.expected) << c.text;
}

TEST(LastPos, FindsTheLastOccurrence) {
  EXPECT_EQ(LastPos(".", "a.b.c"), 4);
  EXPECT_EQ(LastPos(".", "abc"), 0);
  EXPECT_EQ(LastPos("", "abc"), 0);
  EXPECT_EQ(LastPos(".", ""), 0);
  EXPECT_EQ(LastPos(":", "14:05:33"), 6);
  EXPECT_EQ(LastPos("ab", "abcab"), 4);
  EXPECT_EQ(LastPos("abcd", "abc"), 0);
}

TEST(ContainsChar, ComparesEachCharacterAndUpperCasesOnRequest) {
  const struct {
    char16_t c;
    const char *set;
    bool caseInsensitive, expected;
  } cases[] = {
      {u'3', "0123456789", true, true}, {u'a', "0123456789", true, false}, {u'a', "ABC", true, true},
      {u'a', "ABC", false, false},      {u'x', "", true, false},           {u'-', "0123456789", true, false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(ContainsChar(QChar(c.c), QString::fromLatin1(c.set), c.caseInsensitive), c.expected) << c.set;
  EXPECT_TRUE(PassesNumericFilter(QChar(8)));
  EXPECT_TRUE(PassesNumericFilter(u'0'));
  EXPECT_FALSE(PassesNumericFilter(QChar(0x16))); // the paste shortcut
}
