#pragma once
// What the screensaver machinery asks for on the command line.
//   (none), /S...   full screen
//   /C...           configuration dialog; window id after the first ":" or as the next argument
//   /P...           preview into the window whose id is the next argument
//   anything else   nothing: end at once
// Only the first two characters of the first argument count, in either case.

#include <QStringList>

enum class TMode { FullScreen, Config, Preview, None };

struct TCommand {
  TMode Mode = TMode::None;
  quint32 Handle = 0; // window id for /C and /P; 0 when absent or not a number
};

// args excludes the program name.
TCommand ParseCommandLine(const QStringList &args);
