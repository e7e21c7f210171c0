#pragma once
// JPEG files with an EXIF orientation tag, as cameras write them, for the
// tests of everything that shows photos.

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <gtest/gtest.h>

namespace exif_test {

inline void AppendBigEndian16(QByteArray &bytes, quint16 value) {
  bytes.append(char(value >> 8));
  bytes.append(char(value & 0xFF));
}

// "Exif\0\0", a big-endian TIFF header and one IFD with the orientation tag.
inline QByteArray ExifSegment(quint16 orientation) {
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

// A baseline JPEG whose APP1 segment carries an EXIF orientation tag.
inline QByteArray JpegWithOrientation(const QImage &picture, quint16 orientation) {
  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(picture.save(&buffer, "JPEG", 95));
  EXPECT_TRUE(jpeg.startsWith("\xFF\xD8"));
  // Right after the start-of-image marker, where cameras put it.
  return jpeg.left(2) + ExifSegment(orientation) + jpeg.mid(2);
}

} // namespace exif_test
