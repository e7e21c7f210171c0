/*
 * Pairs each widget type name with a factory for its class, in one fixed list that callers share.
 */
#include "widgets/kinds/KindTable.h"

#include "widgets/kinds/UWgtCalendar.h"
#include "widgets/kinds/UWgtClock.h"
#include "widgets/kinds/UWgtImage.h"
#include "widgets/kinds/UWgtLCD.h"
#include "widgets/kinds/UWgtNotiz.h"
#include "widgets/kinds/UWgtPolaroid.h"
#include "widgets/kinds/UWgtRSS.h"
#include "widgets/kinds/UWgtText.h"
#include "widgets/kinds/UWgtTextbox.h"

namespace {

// Kind must derive from TWidget and be constructible from a host and a port. No widget exists
// until Create is called, and the caller then owns it.
template <class Kind> TKind Row(const QString &typeName) {
  return {typeName, [](const QString &host, int port) -> std::unique_ptr<TWidget> {
            return std::make_unique<Kind>(host, port);
          }};
}

} // namespace

// Built on the first call, not at program start; the reference stays valid until static objects
// are destroyed at exit.
const std::vector<TKind> &KindTable() {
  // The order matters: type names are compared upper-cased in this order and
  // the first match wins.
  static const std::vector<TKind> kinds = {
      Row<TWgtNotiz>(QStringLiteral("Notiz")),
      Row<TWgtTextbox>(QStringLiteral("Textbox")),
      Row<TWgtPolaroid>(QStringLiteral("Polaroid")),
      Row<TWgtClock>(QStringLiteral("Clock")),
      Row<TWgtText>(QStringLiteral("Text")),
      Row<TWgtImage>(QStringLiteral("Image")),
      Row<TWgtLCD>(QStringLiteral("LCD")),
      Row<TWgtRSS>(QStringLiteral("RSS")),
      Row<TWgtCalendar>(QStringLiteral("Calendar")),
  };
  return kinds;
}
