#include "widgets/kinds/TextLayout.h"

#include "widgets/Widgets.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextOption>
#include <cmath>

namespace {

const QPaintDevice *MetricsDevice(const QPaintDevice *device) {
  static const QImage fallback(1, 1, QImage::Format_ARGB32_Premultiplied);
  return device ? device : &fallback;
}

// QTextLayout breaks lines only at the Unicode line separator; values from the
// server use CR LF, LF or CR.
QString WithLineSeparators(QString text) {
  text.replace(QStringLiteral("\r\n"), QString(QChar::LineSeparator));
  text.replace(QLatin1Char('\n'), QChar::LineSeparator);
  text.replace(QLatin1Char('\r'), QChar::LineSeparator);
  return text;
}

// The start of text that holds everything a box can show. A box fits at most
// one line per pixel row of the font's line spacing, and a line at most one
// character per pixel of its width (glyphs of no width aside): past that many
// line breaks, or that many characters, nothing can show. Cutting there keeps
// a huge value (megabytes of text) from being itemised and shaped whole.
// (Spaces at a line's end take no width; a line padded with thousands of them
// is cut there too, which shows nothing less but the lines after them.)
QString VisiblePart(const QString &text, const QFont &font, QSizeF box, const QPaintDevice *device) {
  const qreal lineHeight = std::max<qreal>(1, QFontMetricsF(font, MetricsDevice(device)).lineSpacing());
  const qsizetype lines = qsizetype(std::ceil(box.height() / lineHeight)) + 1;
  const qsizetype perLine = qsizetype(std::ceil(std::max<qreal>(1, box.width()))) + 1;
  const qsizetype limit = lines * perLine;
  if (text.size() <= limit) return text;
  qsizetype breaks = 0, end = 0;
  for (; end < limit && breaks <= lines; ++end) {
    const QChar c = text.at(end);
    const bool secondOfPair = c == u'\n' && end > 0 && text.at(end - 1) == u'\r'; // CR LF is one break
    if ((c == u'\n' && !secondOfPair) || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
      ++breaks;
  }
  // Never between the halves of a surrogate pair.
  if (end > 0 && end < text.size() && text.at(end - 1).isHighSurrogate()) --end;
  return text.left(end);
}

} // namespace

TTextLayout::TTextLayout(const QString &text, const QFont &font, QSize box, const QPaintDevice *device)
    : Layout(WithLineSeparators(VisiblePart(text, font, box, device)), font, MetricsDevice(device)) {
  if (text.isEmpty() || box.isEmpty()) return;
  QTextOption option(Qt::AlignLeft | Qt::AlignTop);
  // A single word wider than the screen still breaks, so the surface never
  // grows past the box.
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  Layout.setTextOption(option);
  LayOutLines(box.width(), box.height());
}

void TTextLayout::LayOutLines(qreal boxWidth, qreal boxHeight) {
  qreal width = 0;
  qreal y = 0;
  Layout.beginLayout();
  // Lines that start below the box would never be seen: stop there, which also
  // bounds the work for a huge value.
  while (y < boxHeight) {
    QTextLine line = Layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(boxWidth);
    line.setPosition(QPointF(0, y));
    y += line.height();
    width = std::max(width, line.naturalTextWidth());
  }
  Layout.endLayout();
  // Rounded up so the last column of an anti-aliased glyph is not cut off.
  Measured = QSize(int(std::min(std::ceil(width), boxWidth)), int(std::min(std::ceil(y), boxHeight)));
}

void TTextLayout::Draw(QPainter &painter) const { Layout.draw(&painter, QPointF(0, 0)); }

QImage RenderTextSurface(const QString &text, const QFont &font, QRgb colour, QSize box,
                         const QPaintDevice *device, double scale, QSize *laidOut, QSize room) {
  const TTextLayout layout(text, font, box, device);
  QImage surface = NewSurface(layout.Size(), scale, room);
  if (laidOut) *laidOut = surface.isNull() ? QSize(0, 0) : layout.Size();
  if (surface.isNull()) return {};
  QPainter painter(&surface);
  painter.scale(scale, scale);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.setPen(QColor::fromRgba(colour));
  layout.Draw(painter);
  return surface;
}

namespace {

// Lays out lines until one would end below the box (which also bounds the work
// for a huge value); how many fit wholly, at least the first, which the clip
// then cuts, and the height those take.
int LayOutWholeLines(QTextLayout &layout, const QRectF &box, qreal &height) {
  int fitting = 0;
  height = 0;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(box.width());
    line.setLeadingIncluded(true); // lines a font's line gap apart, as text boxes space them
    line.setPosition(QPointF(0, height));
    if (fitting > 0 && height + line.height() > box.height()) break;
    height += line.height();
    ++fitting;
  }
  layout.endLayout();
  return fitting;
}

} // namespace

void DrawTextInBox(QPainter &painter, const QString &text, const QFont &font, const QRectF &box, TBoxText how) {
  if (text.isEmpty() || box.isEmpty()) return;
  QTextLayout layout(WithLineSeparators(VisiblePart(text, font, box.size(), painter.device())), font, painter.device());
  QTextOption option(how.Centred ? Qt::AlignHCenter : Qt::AlignLeft);
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  if (how.TabStep > 0) option.setTabStopDistance(how.TabStep);
  layout.setTextOption(option);
  qreal height = 0;
  const int lines = LayOutWholeLines(layout, box, height);
  const qreal top = how.Centred && height < box.height() ? (box.height() - height) / 2 : 0;
  painter.save();
  painter.setClipRect(box, Qt::IntersectClip);
  for (int i = 0; i < lines; ++i) layout.lineAt(i).draw(&painter, box.topLeft() + QPointF(0, top));
  painter.restore();
}
