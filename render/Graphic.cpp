#include "render/Graphic.h"

// Short until the first display starts, so the connection timer's first tick
// (FrameInterval + 100 ms) comes soon after start-up.
int FrameInterval = 50;
QImage BaseLayer;
QImage StaticLayer;
