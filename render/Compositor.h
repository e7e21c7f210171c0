#pragma once
// One frame: the cached static layer (rebuilt only when a static widget has
// rendered anew), then every dynamic widget over a copy of it.

#include <QImage>
#include <QRegion>

// With `changed`, the target holds the previous frame and only that region
// can differ from it (where the dynamic widgets and the static widgets that
// rendered anew are and were): only that region is composed again, also when
// the static layer is rebuilt.
void ComposeFrame(QImage &target, const QRegion &changed = QRegion());

// A static widget has rendered anew since the static layer was built.
bool StaticLayerIsStale();

