#pragma once
// A server variable's text in handwriting on a yellow sticky note with a
// pushpin, the whole note turned 5 degrees clockwise as if pinned on by hand.

#include "widgets/Widgets.h"

class TWgtNotiz : public TWidget {
  Q_OBJECT
  Q_PROPERTY(int TextVar MEMBER TextVar)

public:
  static constexpr int Tilt = 5; // degrees, clockwise
  static constexpr QRgb InkColour = 0xFF000000;

  TWgtNotiz(const QString &host, int port);

  void Refresh() override;
  void VariableChanged(int varId, const QString &value) override;
  void Render();

  // The note stretched to Width x Height with the text on it, before the
  // turn. Null for a size of 0 or less, or one whose turn would be beyond
  // any screen.
  QImage DrawNote() const;
  // Where the text goes on the unturned note: below the pin, inside the paper.
  QRectF TextRect() const;

  int TextVar = 0;
  QString DisplayText;

private:
  QImage NotePicture;
};
