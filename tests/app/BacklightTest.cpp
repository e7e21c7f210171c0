// A panel's backlight against a stand-in for /sys/class/backlight: levels
// scaled to the device's full level, power off and on, and everything put
// back as it was found.

#include "app/Backlight.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Each test builds device folders of small text files under its own temporary folder, hands that
// folder to a TBacklight and reads the files back to see what was written. The light is a local of
// the test body and Root a member of the fixture, so whatever the light writes at its end still
// finds the folder there.
class Backlight : public ::testing::Test {
protected:
  // A device of the stand-in folder; without `power` it has no bl_power.
  QString Device(const QString &name, int max, int level, bool power = true) {
    const QString folder = Root.filePath(name);
    QDir().mkpath(folder);
    Write(folder + QStringLiteral("/max_brightness"), QByteArray::number(max) + '\n');
    Write(folder + QStringLiteral("/brightness"), QByteArray::number(level) + '\n');
    if (power) Write(folder + QStringLiteral("/bl_power"), "0\n");
    return folder;
  }
  // Trimmed, so that a value compares equal with or without its line break; "(none)" tells a file
  // that cannot be opened from an empty one.
  static QByteArray Read(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray("(none)");
  }
  static void Write(const QString &path, const QByteArray &text) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
  }
  QTemporaryDir Root;
};

TEST_F(Backlight, LevelsAreShareOfTheFullLevelAndOneHundredPutsBackWhatWasFound) {
  const QString panel = Device(QStringLiteral("panel"), 200, 150);
  TBacklight light(Root.path());
  ASSERT_TRUE(light.Exists());
  const struct {
    int percent;
    // Shares of 200, the full level: 30 % is 60. 100 % gives the 150 found at the start, yet the
    // 50 % after it is 100, not half of 150.
    const char *written;
  } steps[] = {{30, "60"}, {1, "2"}, {0, "0"}, {99, "198"}, {100, "150"}, {50, "100"}};
  for (const auto &step : steps) {
    EXPECT_TRUE(light.SetLevel(step.percent));
    EXPECT_EQ(Read(panel + "/brightness"), step.written) << step.percent << " %";
  }
}

TEST_F(Backlight, ADimLevelStaysLit) {
  const QString panel = Device(QStringLiteral("panel"), 7, 7);
  TBacklight light(Root.path());
  // 5 % of 7 is 0.35, which plain rounding would turn into 0, a dark panel.
  light.SetLevel(5);
  EXPECT_EQ(Read(panel + "/brightness"), "1");
}

TEST_F(Backlight, PowerGoesOffThroughTheDevicesPowerAndOnAsFound) {
  const QString panel = Device(QStringLiteral("panel"), 255, 128);
  TBacklight light(Root.path());
  light.SetLevel(20);
  EXPECT_TRUE(light.PowerOff());
  EXPECT_EQ(Read(panel + "/bl_power"), "4");
  // 51 is 20 % of 255.
  EXPECT_EQ(Read(panel + "/brightness"), "51") << "the level is the power's business no more";
  light.PowerOn();
  EXPECT_EQ(Read(panel + "/bl_power"), "0");
}

TEST_F(Backlight, WithoutItsPowerOffIsLevelZeroAndOnTheLevelBefore) {
  const QString panel = Device(QStringLiteral("panel"), 100, 80, false);
  TBacklight light(Root.path());
  light.SetLevel(40);
  EXPECT_TRUE(light.PowerOff());
  EXPECT_EQ(Read(panel + "/brightness"), "0");
  light.SetLevel(60); // asked while off: taken at PowerOn
  EXPECT_EQ(Read(panel + "/brightness"), "0");
  light.PowerOn();
  // The level asked for last wins over the 40 set before PowerOff.
  EXPECT_EQ(Read(panel + "/brightness"), "60");
}

TEST_F(Backlight, TheEndPutsBackLevelAndPowerAsFound) {
  // The inner block ends the light's life before the files are read; PowerOn is not called, so the
  // destructor alone has to restore both.
  const QString panel = Device(QStringLiteral("panel"), 200, 150);
  {
    TBacklight light(Root.path());
    light.SetLevel(10);
    light.PowerOff();
  }
  EXPECT_EQ(Read(panel + "/brightness"), "150");
  EXPECT_EQ(Read(panel + "/bl_power"), "0");
}

TEST_F(Backlight, TheFirstDeviceWithAFullLevelIsTakenAndNoneIsNone) {
  {
    TBacklight light(Root.path());
    EXPECT_FALSE(light.Exists());
    EXPECT_FALSE(light.SetLevel(30));
    EXPECT_FALSE(light.PowerOff());
  }
  // A full level of 0 gives nothing to take a share of.
  Device(QStringLiteral("a-broken"), 0, 0);
  const QString second = Device(QStringLiteral("b-panel"), 10, 10);
  TBacklight light(Root.path());
  light.SetLevel(50);
  EXPECT_EQ(Read(second + "/brightness"), "5");
  EXPECT_EQ(Read(Root.filePath("a-broken/brightness")), "0");
}

} // namespace
