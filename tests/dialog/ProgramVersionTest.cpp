/*
 * Checks that VersionText gives a dotted number for the running test program and an empty string
 * for another program or a missing file.
 */
#include "dialog/ProgramVersion.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <gtest/gtest.h>

TEST(VersionText, OnlyThisProgramsOwnFileHasAVersion) {
  const QString self = QCoreApplication::applicationFilePath();
  // 1.2 and 1.2.3 match; 1.2.0 does not.
  EXPECT_TRUE(
      QRegularExpression(QStringLiteral("^\\d+\\.\\d+(\\.[1-9]\\d*)?$")).match(VersionText(self)).hasMatch())
      << VersionText(self).toStdString();
  EXPECT_EQ(VersionText(QStringLiteral("/bin/sh")), QString());
  EXPECT_EQ(VersionText(self + QStringLiteral(".missing")), QString());
}
