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
  const QList<int> xs = QList<int>{0} + columns + QList<int>{size.width()};
  const QList<int> ys = QList<int>{0} + rows + QList<int>{size.height()};
  int n = 0;
  for (int r = 0; r + 1 < ys.size(); ++r)
    for (int c = 0; c + 1 < xs.size(); ++c)
      painter.fillRect(QRect(QPoint(xs[c], ys[r]), QPoint(xs[c + 1] - 1, ys[r + 1] - 1)), QColor(colours[n++]));
  return image;
}

namespace {

void AppendBigEndian16(QByteArray &bytes, quint16 value) {
  bytes.append(char(value >> 8));
  bytes.append(char(value & 0xFF));
}

// "Exif\0\0", a big-endian TIFF header and one IFD with the orientation tag.
QByteArray ExifSegment(quint16 orientation) {
  QByteArray body("Exif\0\0", 6);
  body.append("MM\0\x2A\0\0\0\x08", 8);  // byte order, magic 42, IFD at offset 8
  AppendBigEndian16(body, 1);               // one entry
  AppendBigEndian16(body, 0x0112);          // Orientation
  AppendBigEndian16(body, 3);               // SHORT
  body.append("\0\0\0\x01", 4);             // count 1
  AppendBigEndian16(body, orientation);     // value, left-justified in 4 bytes
  AppendBigEndian16(body, 0);
  body.append("\0\0\0\0", 4);               // no next IFD
  QByteArray segment("\xFF\xE1", 2);
  AppendBigEndian16(segment, quint16(body.size() + 2));
  return segment + body;
}

} // namespace

QByteArray JpegWithOrientation(const QImage &picture, quint16 orientation) {
  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(picture.save(&buffer, "JPEG", 95));
  EXPECT_TRUE(jpeg.startsWith("\xFF\xD8"));
  // Right after the start-of-image marker, where cameras put it.
  return jpeg.left(2) + ExifSegment(orientation) + jpeg.mid(2);
}

} // namespace kinds_test
