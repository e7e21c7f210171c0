#pragma once

// Qt's offscreen platform (the snapshot tool, the tests) reads fonts from a
// folder rather than asking the system. Points it at the system's fonts where
// the system keeps them in one folder, so that text asked for in a system
// family (Arial) is drawn in it. Call before the application is made; a folder
// already given in QT_QPA_FONTDIR is kept.
void UseSystemFontsOffscreen();
