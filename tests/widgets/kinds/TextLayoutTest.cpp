// Text of any size shows the same as the part of it that fits: a value of
// megabytes is cut before it is laid out, and the cut never changes what the
// box shows.

#include "KindsTestSupport.h"
#include "widgets/kinds/TextLayout.h"

#include <QPainter>

using namespace kinds_test;

namespace {

QImage InBox(const QString &text, const QFont &font, QSize size, TBoxText how) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setPen(Qt::white);
  DrawTextInBox(painter, text, font, QRectF(QPointF(0, 0), size), how);
  return image;
}

QString Repeated(const QString &piece, qsizetype size) {
  QString text;
  text.reserve(size + piece.size());
  while (text.size() < size) text += piece;
  return text;
}

} // namespace

TEST(TextLayoutCut, AHugeTextShowsWhatItsFirstPartShows) {
  RegisterResourceFonts();
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(12);
  const QImage screen(1920, 1080, QImage::Format_ARGB32_Premultiplied);
  const struct {
    const char *Name;
    QString Piece;
  } cases[] = {
      {"words without a break", QStringLiteral("word ")},
      {"short lines", QStringLiteral("a line\n")},
      {"empty lines then words", QStringLiteral("\r\n\n\nx ")},
      {"narrow letters", QStringLiteral("il.")},
      {"surrogate pairs", QStringLiteral("\U0001F600 ")},
  };
  // Each box with a length of text that fills it and yet is far too short to
  // be cut: the huge text must show exactly what that much shows.
  const struct {
    QSize Box;
    qsizetype Fills;
  } boxes[] = {{QSize(1920, 1080), 60000}, {QSize(200, 40), 400}, {QSize(3, 400), 100}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    const QString huge = Repeated(c.Piece, 4 << 20);
    for (const auto &[box, fills] : boxes) {
      const QString part = huge.left(fills);
      EXPECT_EQ(RenderTextSurface(huge, font, qRgb(255, 255, 255), box, &screen),
                RenderTextSurface(part, font, qRgb(255, 255, 255), box, &screen))
          << box.width() << "x" << box.height();
      for (const bool centred : {false, true})
        EXPECT_EQ(InBox(huge, font, box, {centred, 0}), InBox(part, font, box, {centred, 0}))
            << box.width() << "x" << box.height() << (centred ? " centred" : "");
    }
  }
}
