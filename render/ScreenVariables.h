#pragma once
// The two variables that may switch the screen: one turns it off and on
// (a presence or motion sensor), one sets its brightness (a light sensor, a
// scene). Both follow the values the widgets get, read at load and pushed by
// the server; the screen asks what they say on Changed.

#include "widgets/ServerAccess.h"

#include <QObject>
#include <QString>
#include <optional>

// What a value of the screen's variable asks: off for "0", "off", "false"
// and "no" in any case, on for any other value; nothing for an error text
// (the screen stays as it was).
std::optional<bool> ScreenOnFromValue(const QString &text);
// What a value of the brightness variable asks: a number, clamped to 0 to
// 100 and rounded; nothing for anything else.
std::optional<int> BrightnessFromValue(const QString &text);

class TScreenVariables : public QObject, public TValueFollower {
  Q_OBJECT
public:
  // The variables are those Settings names when the widgets read again; a
  // variable changed or gone starts over from on and full brightness.
  void ValueChanged(int varId, const QString &text) override;
  void ReadAgain() override;

  bool On() const { return ScreenOn; }
  int Level() const { return Brightness; }

signals:
  void Changed();

private:
  void Apply(int varId, const QString &text);
  void TakeSettings();

  int ScreenVar = 0, BrightnessVar = 0;
  bool ScreenOn = true;
  int Brightness = 100;
};
