#include "resources/SystemFonts.h"

// On Linux the offscreen platform asks fontconfig, which knows every font
// and its aliases: nothing to do.
void UseSystemFontsOffscreen() {}
