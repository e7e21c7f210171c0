// The screen's own variables: which values turn it off, which brightness a
// value asks for, and how the follower keeps the last word through errors.

#include "render/ScreenVariables.h"
#include "widgets/Widgets.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

// The whole text decides, not its numeric value: case and surrounding blanks are ignored, so " Off
// " switches off, but "00", "0.0" and "nobody" count as on, and so does an empty value.
TEST(ScreenVariables, WhichValuesTurnTheScreenOff) {
  const struct {
    const char *value;
    std::optional<bool> on;
  } cases[] = {
      {"0", false},    {"off", false},   {"OFF", false}, {" Off ", false}, {"false", false}, {"FALSE", false},
      {"no", false},   {"No", false},    {"1", true},    {"on", true},     {"true", true},   {"yes", true},
      {"", true},      {"00", true},     {"0.0", true},  {"nobody", true}, {"-1", true},     {"present", true},
  };
  for (const auto &c : cases)
    EXPECT_EQ(ScreenOnFromValue(QString::fromUtf8(c.value)), c.on) << '"' << c.value << '"';
  // An error text gives no answer at all rather than on, which lets the follower keep its state
  // while a variable can't be read.
  for (const QString &error : {ErrVarIdInvalid, ErrOffline, ErrNotFound, ErrReading})
    EXPECT_EQ(ScreenOnFromValue(error), std::nullopt) << error.toStdString();
}

TEST(ScreenVariables, WhichBrightnessAValueAsksFor) {
  // Numbers are rounded and then held to 0 to 100: "29.6" gives 30, "1e9" gives 100 and "-5" gives
  // 0. An empty optional means no level was asked for, which differs from level 0; a unit after
  // the number, "nan" and "inf" all end there.
  const struct {
    const char *value;
    std::optional<int> level;
  } cases[] = {
      {"0", 0},    {"30", 30},  {" 55 ", 55}, {"100", 100},     {"29.6", 30},         {"150", 100},
      {"-5", 0},   {"1e9", 100}, {"", {}},    {"bright", {}},   {"50%", {}},          {"nan", {}},
      {"inf", {}}, {"30 lux", {}},
  };
  for (const auto &c : cases)
    EXPECT_EQ(BrightnessFromValue(QString::fromUtf8(c.value)), c.level) << '"' << c.value << '"';
  EXPECT_EQ(BrightnessFromValue(ErrOffline), std::nullopt);
}

class ScreenVariablesFollower : public ::testing::Test {
protected:
  void SetUp() override {
    Settings.ScreenVar = 5;
    Settings.BrightnessVar = 6;
    Vars.ReadAgain(); // no server: the offline text, which changes nothing
  }
  // Settings outlives the fixture, so the ids go back to 0, which names no variable.
  void TearDown() override {
    Settings.ScreenVar = 0;
    Settings.BrightnessVar = 0;
  }
  TScreenVariables Vars;
};

TEST_F(ScreenVariablesFollower, FollowsItsVariablesAndKeepsTheLastWordThroughErrors) {
  // The spy is attached after SetUp has called ReadAgain, so it counts only what the calls below
  // emit.
  QSignalSpy changed(&Vars, &TScreenVariables::Changed);
  EXPECT_TRUE(Vars.On());
  EXPECT_EQ(Vars.Level(), 100);
  Vars.ValueChanged(5, QStringLiteral("off"));
  Vars.ValueChanged(6, QStringLiteral("40"));
  EXPECT_FALSE(Vars.On());
  EXPECT_EQ(Vars.Level(), 40);
  EXPECT_EQ(changed.count(), 2);
  // Errors, words and other variables leave both as they are, silently.
  Vars.ValueChanged(5, ErrReading);
  Vars.ValueChanged(6, QStringLiteral("dim"));
  Vars.ValueChanged(7, QStringLiteral("1"));
  // "no" is a valid off word, but the screen is off already, so no signal follows.
  Vars.ValueChanged(5, QStringLiteral("no"));
  EXPECT_FALSE(Vars.On());
  EXPECT_EQ(Vars.Level(), 40);
  EXPECT_EQ(changed.count(), 2);
  Vars.ValueChanged(5, QStringLiteral("motion"));
  EXPECT_TRUE(Vars.On());
  EXPECT_EQ(changed.count(), 3);
}

TEST_F(ScreenVariablesFollower, OneVariableMayBeBothAndAVariableGoneStartsOver) {
  // Both roles now share id 5, so one value is read twice: "0" means off and level 0, "70" means
  // on and level 70.
  Settings.BrightnessVar = 5;
  Vars.ReadAgain();
  Vars.ValueChanged(5, QStringLiteral("0"));
  EXPECT_FALSE(Vars.On());
  EXPECT_EQ(Vars.Level(), 0);
  Vars.ValueChanged(5, QStringLiteral("70"));
  EXPECT_TRUE(Vars.On());
  EXPECT_EQ(Vars.Level(), 70);
  QSignalSpy changed(&Vars, &TScreenVariables::Changed);
  Vars.ValueChanged(5, QStringLiteral("off"));
  Settings.ScreenVar = 0;
  Settings.BrightnessVar = 0;
  Vars.ReadAgain();
  EXPECT_TRUE(Vars.On());
  EXPECT_EQ(Vars.Level(), 100);
  // "off" holds no number, so it changes the switch alone and leaves level 70; ReadAgain then
  // resets both switch and level with a single signal.
  EXPECT_EQ(changed.count(), 2);
  Vars.ValueChanged(5, QStringLiteral("off"));
  EXPECT_TRUE(Vars.On()) << "a variable no longer named still switched the screen";
}

} // namespace
