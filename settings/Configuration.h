#pragma once
// The settings file: where it lives, the widget factory, and loading and saving
// Settings and the widget list.

#include "widgets/ServerAccess.h"
#include "widgets/Widgets.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

// The program's own path with ".ini". Where the program's folder cannot be
// written (an installed copy), orvotron-screensaver/orvotron-screensaver.ini
// in the user's configuration folder instead ($XDG_CONFIG_HOME or ~/.config;
// on Windows the local application-data folder), unless a file beside the
// program exists.
QString DefaultIniPath();

// The file LoadSettings and SaveSettings use; DefaultIniPath() until set.
QString IniPath();
void SetIniPath(const QString &path);

// Where a section's type names no kind. GUI modes show a message box; the
// default writes to standard error.
extern std::function<void(const QString &)> ReportSettingsError;
inline const QString UnknownKindMessage = QStringLiteral("Ganz, ganz Schlimmer Fehler.. :(");
// What a load reports, once, when sections name kinds it does not know: the
// message above, how many widgets and which type names.
QString UnknownKindsMessage(const QStringList &typeNames);

// The most a dashboard may hold: this many widgets, and surfaces of this
// many screens' worth of pixels together. The widgets after those, in file
// order, are left out (kept in the file, not shown), and LeftOutMessage says
// so once.
inline constexpr int MaxWidgets = 1000;
inline constexpr int MaxWidgetScreens = 4;
QString LeftOutMessage(int count);
QString PictureLeftOutMessage(const TWidget &w);

// What the user is told when the settings file exists but cannot be read
// (too large, a folder, no permission): reason says why.
QString UnreadableSettingsMessage(const QString &path, const QString &reason);

// The screen every new widget measures and draws for.
void SetWidgetScreen(const QImage *backBuffer);

std::unique_ptr<TWidget> CreateWidget(const QString &typeName);
// serverSettingsRead, when given, runs once [Settings] is read and before any
// widget loads: the place to start work that needs only those values. The
// widgets' first values are waited for `firstValues` at most, counted from
// before the server is looked for; what has not come by then follows later.
void LoadSettings(const std::function<void()> &serverSettingsRead = {},
                  std::chrono::milliseconds firstValues = StartWait);
// Throws EIniFileError (naming the file) when the file cannot be written; the
// file on disk is then unchanged.
void SaveSettings();

// Whether the settings file is no longer the version the widgets were last
// loaded from or saved to: another program wrote it (in place or by a
// rename) meanwhile.
bool SettingsFileChangedSinceLoad();

// Stands in for a section whose type names no kind: it draws nothing, takes no
// values and writes its section back exactly as it was read.
class TErrorWidget : public TWidget {
  Q_OBJECT
public:
  TErrorWidget(const QString &host, int port);
  void Refresh() override {}
  void VariableChanged(int, const QString &) override {}
};
