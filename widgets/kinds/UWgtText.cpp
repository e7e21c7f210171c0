/*
 * Refresh and VariableChanged both set DisplayText and then call Render, which lays it out and
 * overwrites Width and Height with the measured size, so those two are results here and not
 * settings.
 */
#include "widgets/kinds/UWgtText.h"

#include "util/Colors.h"
#include "widgets/kinds/TextLayout.h"

TWgtText::TWgtText(const QString &host, int port) : TWidget(QStringLiteral("Text"), host, port) {
  IsStatic = true;
}

void TWgtText::Refresh() {
  DisplayText = ReadTextFromVariable ? ReadVariable(quint16(TextVar)) : StaticText;
  Render();
}

void TWgtText::VariableChanged(int varId, const QString &value) {
  if (!ReadTextFromVariable || varId != TextVar) return;
  DisplayText = value;
  Render();
}

QRgb TWgtText::TextColour() const {
  const quint32 c = ParseColor(Color);
  // The parsed value holds red in its low byte and blue in its third, so 0x0000FF becomes opaque
  // red, 0xFFFF0000.
  return qRgb(int(c & 0xFF), int(c >> 8 & 0xFF), int(c >> 16 & 0xFF));
}

void TWgtText::Render() {
  Surface = QImage();
  QSize laidOut(0, 0);
  // A size of zero or less is no font at all: the widget shows nothing.
  if (Fontsize > 0) {
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(Fontsize);
    font.setBold(true);
    Surface = RenderTextSurface(DisplayText, font, TextColour(), QSize(ScreenWidth, ScreenHeight), MeasureDC, Scale,
                                &laidOut, ScreenRoom());
  }
  Width = laidOut.width();
  Height = laidOut.height();
  MarkChanged();
}
