#pragma once
// One frame: the cached static layer (rebuilt only when a static widget has
// rendered anew), then every dynamic widget over a copy of it.

#include <QImage>

void ComposeFrame(QImage &target);

// True when the next frame would differ from the last one composed: a static
// widget has rendered anew, or a dynamic widget is drawn into every frame.
bool FrameIsStale();
