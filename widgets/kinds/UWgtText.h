#pragma once
// A text in bold Arial of a chosen size and colour: a server variable's value
// or a fixed text. The surface is exactly as large as the text; its size is
// stored in Width and Height.

#include "widgets/Widgets.h"

class TWgtText : public TWidget {
  Q_OBJECT
  Q_PROPERTY(int TextVar MEMBER TextVar)
  Q_PROPERTY(bool ReadTextFromVariable MEMBER ReadTextFromVariable)
  Q_PROPERTY(bool ReadStaticText MEMBER ReadStaticText)
  Q_PROPERTY(QString StaticText MEMBER StaticText)
  Q_PROPERTY(QString Color MEMBER Color)
  Q_PROPERTY(int Fontsize MEMBER Fontsize)

public:
  TWgtText(const QString &host, int port);

  void Refresh() override;
  void VariableChanged(int varId, const QString &value) override;
  void Render();

  // The opaque ARGB colour the text is drawn in.
  QRgb TextColour() const;

  int TextVar = 0;
  bool ReadTextFromVariable = true;
  bool ReadStaticText = false; // kept for the settings dialog only
  QString StaticText = QStringLiteral("This is a static text");
  QString Color = QStringLiteral("#FFFFFF");
  int Fontsize = 16;

  QString DisplayText;
};
