/*
 * Runs all GoogleTest tests under one QApplication, after setting environment defaults that must
 * be in place before Qt chooses its platform plugin.
 */
#include "resources/SystemFonts.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv) {
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  if (qEnvironmentVariableIsEmpty("ORVO_BIN")) qputenv("ORVO_BIN", ORVO_BIN_DIR);
  UseSystemFontsOffscreen();
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
