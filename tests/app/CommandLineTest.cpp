/*
 * Feeds argument lists to ParseCommandLine and compares the mode and the window handle it returns
 * with a table, one row for each spelling. A second test holds the limit on the handle text behind
 * the colon.
 */
#include "app/CommandLine.h"

#include <gtest/gtest.h>

TEST(ParseCommandLine, FollowsTheModeTable) {
  const struct {
    QStringList args;
    TMode mode;
    // A number joined by a colon counts for /c alone: "/c:1234" gives 1234 and "/p:1234" gives 0,
    // though both switches read a separate second argument.
    quint32 handle;
  } cases[] = {
      {{}, TMode::FullScreen, 0},
      {{"/s"}, TMode::FullScreen, 0},
      {{"/S"}, TMode::FullScreen, 0},
      {{"/Save"}, TMode::FullScreen, 0},
      {{"/S", "1234"}, TMode::FullScreen, 0},
      {{"/c:1234"}, TMode::Config, 1234},
      {{"/C", "1234"}, TMode::Config, 1234},
      {{"/c"}, TMode::Config, 0},
      {{"/c:0x3a00007"}, TMode::Config, 0x3a00007},
      {{"/c:12ab", "99"}, TMode::Config, 12},
      {{"/cfoo:77"}, TMode::Config, 77},
      {{"/p:1234"}, TMode::Preview, 0},
      {{"/p", "1234"}, TMode::Preview, 1234},
      {{"/P", "0x1e00003"}, TMode::Preview, 0x1e00003},
      {{"/p"}, TMode::Preview, 0},
      {{"/p", "window"}, TMode::Preview, 0},
      {{"/x"}, TMode::None, 0},
      {{"S"}, TMode::None, 0},
      {{"foo", "/s"}, TMode::None, 0},
      {{""}, TMode::None, 0},
  };
  for (const auto &c : cases) {
    const TCommand got = ParseCommandLine(c.args);
    EXPECT_EQ(got.Mode, c.mode) << c.args.join(' ').toStdString();
    EXPECT_EQ(got.Handle, c.handle) << c.args.join(' ').toStdString();
  }
}

TEST(ParseCommandLine, ConfigHandleTextStopsAfter255Characters) {
  // 255 digits after the colon are read; a 256th would change the number.
  const QString digits = QString(254, u'0') + u'7';
  // With the 9 read as well, the number would be 79.
  EXPECT_EQ(ParseCommandLine({"/c:" + digits + "9"}).Handle, 7u);
}
