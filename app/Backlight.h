#pragma once
// A panel's own backlight on Linux (/sys/class/backlight/<name>, as the
// touch displays of single-board computers have): its level, scaled to the
// device's max_brightness, and its power. Set through systemd-logind where
// the session has one (no file rights needed), else by writing the device's
// files where the user may. Whatever it changed goes back to what it found:
// when nothing asks for less any more, and at the end.

#include <QString>

class TBacklight {
public:
  // The folder of the backlight devices: $ORVO_BACKLIGHT_ROOT where set (a
  // stand-in folder, for tests), else /sys/class/backlight.
  static QString DefaultRoot();
  explicit TBacklight(QString root = DefaultRoot());
  ~TBacklight();
  TBacklight(const TBacklight &) = delete;
  TBacklight &operator=(const TBacklight &) = delete;

  // Whether there is a device whose level the program may set.
  bool Exists();
  // `percent` of the device's full level, at least its lowest lit level
  // above 0; 100 puts back the level found. Whether a device took it.
  bool SetLevel(int percent);
  // Off through the device's power where it may be written, else at level
  // 0; whether it went off. PowerOn puts back what PowerOff changed.
  bool PowerOff();
  void PowerOn();
  // The level and power as they were found.
  void Restore();

private:
  bool Find();
  bool WriteLevel(int value);
  QString File(const char *name) const;

  QString Root;
  bool Looked = false;
  QString Device; // its folder; empty: none
  bool ThroughLogind = false;
  int Max = 0;
  int FoundLevel = -1;   // the level before the first change; -1: unchanged
  QString FoundPower;    // bl_power before PowerOff; empty: unchanged
  int Level = -1;        // the level last set by SetLevel; -1: the level found
  bool OffByLevel = false;
};
