#pragma once
// One frame: the base layer, every static widget over it, then every dynamic
// widget over those. Nothing is cached between frames but the frame itself:
// with `changed`, only that region is composed again.

#include <QImage>
#include <QRect>
#include <QRegion>

class TWidget;

// With `changed`, the target holds the previous frame and only that region
// can differ from it (where the dynamic widgets and the static widgets that
// rendered anew are and were): only that region is composed again. Clears
// the Changed flag of every static widget. A target that is shared or of
// another size than the base layer becomes a new frame, composed in full.
void ComposeFrame(QImage &target, const QRegion &changed = QRegion());

// Where a widget's surface lands on the screen, in screen pixels: its corner
// placed by the layout's fit, its size the surface's own pixels.
QRect SurfaceRect(const TWidget &w);
