#pragma once
// A test suite whose tests share one private Xvfb display, started before the
// first test and stopped after the last; a test skips where it did not start.

#include "XDisplay.h"

#include <gtest/gtest.h>

class TDisplayTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { Display = new TXDisplay; }
  static void TearDownTestSuite() {
    delete Display;
    Display = nullptr;
  }
  void SetUp() override {
    if (!Display->IsUp()) GTEST_SKIP() << "no Xvfb";
  }
  static void Xdo(const QStringList &args) { Display->Run(QStringLiteral("xdotool"), args); }
  static void MouseTo(int x, int y) { Xdo({"mousemove", QString::number(x), QString::number(y)}); }

  static inline TXDisplay *Display = nullptr;
};
