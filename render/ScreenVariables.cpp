/*
 * Turns the texts of two server variables into an on/off state and a brightness level, and emits
 * Changed when either one moves. ReadAgain adopts the variable ids from Settings and then feeds
 * the known texts through Apply, the path pushed values also take through ValueChanged. An id of 0
 * stands for no variable.
 */
#include "render/ScreenVariables.h"

#include "widgets/Widgets.h"

#include <QStringList>
#include <cmath>

std::optional<bool> ScreenOnFromValue(const QString &text) {
  // Tested first, since an error text is not an off word and would otherwise switch the screen on.
  if (IsErrorText(text)) return std::nullopt;
  static const QStringList offWords = {QStringLiteral("0"), QStringLiteral("off"), QStringLiteral("false"),
                                       QStringLiteral("no")};
  return !offWords.contains(text.trimmed(), Qt::CaseInsensitive);
}

std::optional<int> BrightnessFromValue(const QString &text) {
  bool ok = false;
  const double value = text.trimmed().toDouble(&ok);
  if (!ok || !std::isfinite(value)) return std::nullopt;
  return int(std::lround(qBound(0.0, value, 100.0)));
}

void TScreenVariables::ValueChanged(int varId, const QString &text) { Apply(varId, text); }

void TScreenVariables::ReadAgain() {
  // Has to come first: Apply matches against the ids taken here, and a reset afterwards would wipe
  // the values just read.
  TakeSettings();
  // The texts known so far come back at once; the answers follow through
  // ValueChanged.
  if (ScreenVar) Apply(ScreenVar, ReadValue(quint16(ScreenVar)));
  if (BrightnessVar) Apply(BrightnessVar, ReadValue(quint16(BrightnessVar)));
}

void TScreenVariables::TakeSettings() {
  bool changed = false;
  if (Settings.ScreenVar != ScreenVar) {
    ScreenVar = Settings.ScreenVar;
    // Compared before the reset, so Changed is emitted only if the screen was off.
    changed |= !ScreenOn;
    ScreenOn = true;
  }
  if (Settings.BrightnessVar != BrightnessVar) {
    BrightnessVar = Settings.BrightnessVar;
    changed |= Brightness != 100;
    Brightness = 100;
  }
  if (changed) emit Changed();
}

// One variable may be both: a value then asks for both.
void TScreenVariables::Apply(int varId, const QString &text) {
  bool changed = false;
  // The second test keeps an id of 0 from matching an unset variable.
  if (varId == ScreenVar && ScreenVar) {
    if (const std::optional<bool> on = ScreenOnFromValue(text); on && *on != ScreenOn) {
      ScreenOn = *on;
      changed = true;
    }
  }
  if (varId == BrightnessVar && BrightnessVar) {
    if (const std::optional<int> level = BrightnessFromValue(text); level && *level != Brightness) {
      Brightness = *level;
      changed = true;
    }
  }
  if (changed) emit Changed();
}
