#pragma once
// One frame: the cached static layer (rebuilt only when a static widget has
// rendered anew), then every dynamic widget over a copy of it.

#include <QImage>
#include <QRegion>

void ComposeFrame(QImage &target);

// A static widget has rendered anew since the static layer was built.
bool StaticLayerIsStale();

// Where the dynamic widgets' surfaces lie in the frame: the part of a frame
// that changes while the static layer stays as it is.
QRegion DynamicRegion();
