/*
 * Paints a variable's text over a background chosen by Style, into a surface of Width by Height.
 * Refresh reads the value and VariableChanged receives it; both store it in DisplayText and call
 * Render, which draws the background before the text. DrawPanel and TextRect both take the inner
 * panel from InnerPanel, so frame and text stay aligned.
 */
#include "widgets/kinds/UWgtTextbox.h"

#include "util/Images.h"
#include "widgets/kinds/TextLayout.h"

#include <QPainter>

namespace {

constexpr int Margin = 10;
constexpr int PanelInset = 7;   // between the inner panel's edge and the text
constexpr int PanelHeader = 26; // the band above the inner panel, left empty

// The inner panel of the two-tone look, in whole pixels.
QRect InnerPanel(int w, int h) {
  // At 400 by 300 this gives x 10, y 36, width 379 and height 253.
  return QRect(Margin, Margin + PanelHeader, (w - 1) - Margin - Margin, (h - 1) - (Margin + PanelHeader) - Margin);
}

void FillAndFrame(QPainter &painter, const QRect &fill, const QRect &frame, QRgb fillColour, QRgb frameColour) {
  painter.fillRect(fill, QColor::fromRgba(fillColour));
  painter.setPen(QPen(QColor::fromRgba(frameColour), 1.0));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(frame); // a stroked rectangle covers one pixel more each way
}

} // namespace

TWgtTextbox::TWgtTextbox(const QString &host, int port)
    : TWidget(QStringLiteral("Textbox"), host, port), GlassPicture(LoadResourceImage(QStringLiteral("Textbox1"))) {
  IsStatic = true;
  Width = 400;
  Height = 300;
}

void TWgtTextbox::Refresh() {
  DisplayText = ReadVariable(quint16(TextVar));
  Render();
}

void TWgtTextbox::VariableChanged(int varId, const QString &value) {
  if (varId != TextVar) return;
  DisplayText = value;
  Render();
}

QRectF TWgtTextbox::TextRect() const {
  if (Style == Panel) {
    const QRect inner = InnerPanel(Width, Height);
    return QRectF(inner).adjusted(PanelInset, PanelInset, -PanelInset, -PanelInset);
  }
  const qreal x = Margin + 5, y = Margin;
  return QRectF(x, y, Width - x - Margin, Height - y - Margin);
}

void TWgtTextbox::DrawPanel(QPainter &painter) const {
  const QRect outer(0, 0, Width, Height);
  // The frame is one pixel smaller than the fill, or its right and bottom lines would fall outside
  // the surface.
  FillAndFrame(painter, outer, outer.adjusted(0, 0, -1, -1), PanelOuterFill, PanelOuterFrame);
  const QRect inner = InnerPanel(Width, Height);
  FillAndFrame(painter, inner, inner, PanelInnerFill, PanelInnerFrame);
}

void TWgtTextbox::Render() {
  // Cleared first, so when NewSurface gives a null image no outdated picture remains.
  Surface = QImage();
  if (QImage surface = NewSurface(QSize(Width, Height), Scale, ScreenRoom()); !surface.isNull()) {
    QPainter painter(&surface);
    painter.scale(Scale, Scale);
    painter.setRenderHints(QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
    if (Style == Glass) painter.drawImage(QRectF(0, 0, Width, Height), GlassPicture);
    if (Style == Panel) DrawPanel(painter);
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(14);
    painter.setPen(Qt::white);
    DrawTextInBox(painter, DisplayText, font, TextRect(), {.TabStep = TabStep});
    // Ended before the assignment, because copying a QImage that is still being painted on makes a
    // deep copy.
    painter.end();
    Surface = surface;
  }
  MarkChanged();
}
