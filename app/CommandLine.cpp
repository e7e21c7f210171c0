/*
 * Maps the first argument's first two characters, upper-cased, to a mode, and reads the window id
 * where that mode has one.
 */
#include "app/CommandLine.h"

#include "util/TextNumbers.h"

namespace {

QString ConfigHandleText(const QStringList &args) {
  const QString &first = args[0];
  const qsizetype colon = first.indexOf(u':');
  // "/c:123" gives "123"; with a colon present the next argument is not looked at.
  if (colon >= 0) return first.mid(colon + 1, 255);
  return args.size() > 1 ? args[1] : QString();
}

} // namespace

TCommand ParseCommandLine(const QStringList &args) {
  if (args.isEmpty()) return {TMode::FullScreen, 0};
  const QString mode = args[0].toUpper().left(2);
  if (mode == u"/S") return {TMode::FullScreen, 0};
  if (mode == u"/C") return {TMode::Config, LeadingTextToInt(ConfigHandleText(args))};
  if (mode == u"/P") return {TMode::Preview, args.size() > 1 ? LeadingTextToInt(args[1]) : 0};
  return {TMode::None, 0};
}
