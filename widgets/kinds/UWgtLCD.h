#pragma once
// A server variable's value in dark red, in the built-in segmented-display
// font. The surface is exactly as large as the text; its size is stored in
// Width and Height.

#include "widgets/Widgets.h"

#include <QFont>

class TWgtLCD : public TWidget {
  Q_OBJECT
  Q_PROPERTY(int TextVar MEMBER TextVar)

public:
  static constexpr QRgb TextColour = 0xFFC00000;

  TWgtLCD(const QString &host, int port);

  void Refresh() override;
  void VariableChanged(int varId, const QString &value) override;
  void Render();

  static QFont LcdFont();

  int TextVar = 0;
  QString DisplayText;
};
