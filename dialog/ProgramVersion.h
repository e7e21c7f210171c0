#pragma once
// What the dialog tells about the program: its version and home page.

#include <QString>

// The version of the program file at path as "major.minor" or
// "major.minor.release" (release shown when not 0). Only this program's own
// file has a version (the one it was built with); any other path, or one
// that does not exist, gives empty text.
QString VersionText(const QString &path);

// The program's home page address.
QString HomePageUrl();
