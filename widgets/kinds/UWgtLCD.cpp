/*
 * Shows a server variable's text, read by Refresh or handed over by VariableChanged, and draws it
 * anew each time.
 */
#include "widgets/kinds/UWgtLCD.h"

#include "resources/ResourceFonts.h"
#include "widgets/kinds/TextLayout.h"

TWgtLCD::TWgtLCD(const QString &host, int port) : TWidget(QStringLiteral("LCD"), host, port) {
  IsStatic = true;
}

void TWgtLCD::Refresh() {
  DisplayText = ReadVariable(quint16(TextVar));
  Render();
}

void TWgtLCD::VariableChanged(int varId, const QString &value) {
  if (varId != TextVar) return;
  DisplayText = value;
  Render();
}

QFont TWgtLCD::LcdFont() {
  // The font file keeps its own family name; ask for that one directly rather
  // than through the "LCD" alias.
  const QString family = ResourceFontFamily(QStringLiteral("LCD"));
  // Without a family name from the resources, the alias is still asked for, and Qt substitutes a
  // font if it knows none.
  QFont font(family.isEmpty() ? QStringLiteral("LCD") : family);
  font.setPixelSize(40);
  font.setBold(true);
  return font;
}

void TWgtLCD::Render() {
  // Filled in through the pointer; Width and Height are results here, overwritten at each draw.
  QSize laidOut(0, 0);
  Surface = RenderTextSurface(DisplayText, LcdFont(), TextColour, QSize(ScreenWidth, ScreenHeight), MeasureDC,
                              Scale, &laidOut, ScreenRoom());
  Width = laidOut.width();
  Height = laidOut.height();
  MarkChanged();
}
