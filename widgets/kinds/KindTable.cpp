#include "widgets/kinds/KindTable.h"

const std::vector<TKind> &KindTable() {
  // The order matters: type names are compared upper-cased in this order and
  // the first match wins.
  static const std::vector<TKind> kinds = {
  };
  return kinds;
}
