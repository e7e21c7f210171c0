#include "widgets/kinds/UWgtNotiz.h"

#include "resources/ResourceFonts.h"
#include "util/Images.h"
#include "widgets/kinds/TextLayout.h"

#include <QPainter>
#include <QtMath>

TWgtNotiz::TWgtNotiz(const QString &host, int port)
    : TWidget(QStringLiteral("Notiz"), host, port), NotePicture(LoadResourceImage(QStringLiteral("Note"))) {
  IsStatic = true;
  Width = 250;
  Height = 250;
}

void TWgtNotiz::Refresh() {
  DisplayText = ReadVariable(quint16(TextVar));
  Render();
}

void TWgtNotiz::VariableChanged(int varId, const QString &value) {
  if (varId != TextVar) return;
  DisplayText = value;
  Render();
}

QRectF TWgtNotiz::TextRect() const {
  // 10 pixels of paper at the sides and the bottom; the pin takes the top 40.
  return QRectF(10.0, 40.0, Width - 20.0, Height - 50.0);
}

QImage TWgtNotiz::DrawNote() const {
  // The turn needs room for the diagonal: a note too large for that is not
  // drawn in vain first.
  if (!FitsTurned(QSize(qCeil(Width * Scale), qCeil(Height * Scale)))) return {};
  QImage note = NewSurface(QSize(Width, Height), Scale);
  if (note.isNull()) return {};
  QPainter painter(&note);
  painter.scale(Scale, Scale);
  painter.setRenderHints(QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
  painter.drawImage(QRectF(0, 0, Width, Height), NotePicture);
  QFont font(ResourceFontFamily(QStringLiteral("InHisHand")));
  font.setPixelSize(22);
  painter.setFont(font);
  painter.setPen(QColor::fromRgba(InkColour));
  DrawTextInBox(painter, DisplayText, font, TextRect(), {.Centred = true});
  return note;
}

void TWgtNotiz::Render() {
  const QSize room = ScreenRoom();
  // Wholly off the screen, the note is not drawn at all.
  Surface = room.isValid() && room.isEmpty() ? QImage() : CutToRoom(RotateBitmap(DrawNote(), Tilt), room);
  MarkChanged();
}
