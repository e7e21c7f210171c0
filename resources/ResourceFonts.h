#pragma once
// The fonts built into the program. They are never installed in the system:
// they are added to the application's font database and reached through the
// family names the widgets ask for.

#include <QString>

// Adds the built-in fonts to the application's font database and makes the
// family names "LCD" and "In his hands" resolve to them; "Arial" resolves to
// "Liberation Sans" where Arial itself is not installed. Needs a
// QGuiApplication. Calling it again does nothing.
void RegisterResourceFonts();

// The real family name of a built-in font, by its resource name ("LCD",
// "InHisHand") or by the family name asked for ("In his hands"); case does not
// matter. Registers the fonts first. Empty for a name that is not built in.
QString ResourceFontFamily(const QString &name);
