#pragma once
// The display state the whole program shares: the pause between passes of the
// display loop, the background layer every frame starts from, and the cached
// layer of static widgets.

#include <QImage>

extern int FrameInterval; // milliseconds; 50 until the first ComposeBaseLayer, then 1000
extern QImage BaseLayer;   // gradient, background picture, fades and logo
extern QImage StaticLayer; // BaseLayer with every static widget drawn on it
