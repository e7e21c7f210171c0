#pragma once
// The display state the whole program shares: the pause between passes of the
// display loop and the background layer every frame starts from.

#include <QImage>
#include <QRegion>

// The picture under every frame: gradient, background picture, fades and
// logo. Without a background picture each of its rows is a single colour, and
// it keeps one column that stands for the whole row: a screen's worth of
// repeated pixels would cost 8 MB at 1920 x 1080 and 33 MB at 3840 x 2160.
class TBaseLayer {
public:
  TBaseLayer() = default;
  // pixels is width pixels wide, or one pixel wide when every row is uniform.
  TBaseLayer(QImage pixels, int width);

  QSize size() const { return {Width, Pixels.height()}; }
  bool isNull() const { return Pixels.isNull(); }
  QRgb pixel(int x, int y) const;
  // Paints the layer into target, only inside region. A target of another
  // size gets the part the two have in common.
  void DrawInto(QImage &target, const QRegion &region) const;
  // The layer at its full size, premultiplied ARGB.
  QImage ToImage() const;

private:
  bool IsColumn() const { return Pixels.width() != Width; }

  QImage Pixels;
  int Width = 0;
};

extern int FrameInterval; // milliseconds; 50 until the first ComposeBaseLayer, then 1000
extern TBaseLayer BaseLayer;
