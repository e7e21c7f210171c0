#pragma once
// The base layer every frame starts from: the dark-blue gradient over the
// whole screen and, when the user chose a background picture, that picture in
// the middle band between the header (rows 0 to 199) and the footer (the last
// 200 rows), framed by a grey rule and a dark fade on each side, with the logo
// in the top-right corner.

#include "render/Graphic.h"

#include <QImage>

// Picture band of a w x h layer: rows 202 to h - 203, the full width.
QRect BackgroundPictureRect(int w, int h);

// Sets FrameInterval to 1000, builds BaseLayer at w x h (premultiplied ARGB)
// from Settings.BGImage, and copies it into target. The
// picture file is read afresh on every call; a missing file gives the gradient
// alone, an unreadable or unsupported one the fades and logo without picture.
void ComposeBaseLayer(QImage &target, int w, int h);

// The same in two halves. BuildBaseLayer touches no shared state, so it may
// run on another thread (while the widgets load); InstallBaseLayer then does
// the rest of ComposeBaseLayer with what it built.
// With a design size, the layout's band, fades and logo are drawn for it,
// scaled to fit `size` and centred; the stripes beside carry on the gradient's
// colours.
TBaseLayer BuildBaseLayer(const QString &picturePath, QSize size, QSize design = QSize());
void InstallBaseLayer(QImage &target, TBaseLayer layer);
