/*
 * Writes the tests' scratch files and paints pictures of solid blocks, so that a few sampled
 * pixels tell how a picture was scaled, cropped or turned.
 */
#include "KindsTestSupport.h"

#include <QBuffer>
#include <QFile>
#include <QPainter>

namespace kinds_test {

QString PictureFolder::Write(const QString &name, const QByteArray &bytes) const {
  const QString path = Path(name);
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
  file.write(bytes);
  return path;
}

QImage BlockPicture(QSize size, const QList<int> &columns, const QList<int> &rows, const QList<QRgb> &colours) {
  QImage image(size, QImage::Format_RGB32);
  QPainter painter(&image);
  // Adding the outer borders gives a full grid: columns {40} at width 80 become {0, 40, 80}, two
  // blocks. An empty list means a single block.
  const QList<int> xs = QList<int>{0} + columns + QList<int>{size.width()};
  const QList<int> ys = QList<int>{0} + rows + QList<int>{size.height()};
  int n = 0;
  for (int r = 0; r + 1 < ys.size(); ++r)
    for (int c = 0; c + 1 < xs.size(); ++c)
      painter.fillRect(QRect(QPoint(xs[c], ys[r]), QPoint(xs[c + 1] - 1, ys[r + 1] - 1)), QColor(colours[n++]));
  return image;
}

} // namespace kinds_test
