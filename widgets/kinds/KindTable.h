#pragma once
// Every widget kind the program knows, in the order type names are compared.
// Adding a kind: its own unit pair, one row in KindTable.cpp, one CMake line.

#include "widgets/Widgets.h"

#include <functional>
#include <memory>
#include <vector>

struct TKind {
  QString TypeName; // as stored in the settings file, e.g. "Clock"
  std::function<std::unique_ptr<TWidget>(const QString &host, int port)> Create;
};

const std::vector<TKind> &KindTable();
