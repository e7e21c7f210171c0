#pragma once
// A server variable's text, wrapped, in small white type with tab stops every
// 20 pixels, inside a translucent glass pane (Style 0) or a dark two-tone
// panel (Style 1).

#include "widgets/Widgets.h"

class TWgtTextbox : public TWidget {
  Q_OBJECT
  Q_PROPERTY(int TextVar MEMBER TextVar)
  Q_PROPERTY(int Style MEMBER Style)

public:
  enum { Glass = 0, Panel = 1 };
  static constexpr QRgb PanelOuterFill = 0xFF1F2F41, PanelOuterFrame = 0xFF576471;
  static constexpr QRgb PanelInnerFill = 0xFF141F2B, PanelInnerFrame = 0xFF38414C;
  static constexpr qreal TabStep = 20.0;

  TWgtTextbox(const QString &host, int port);

  void Refresh() override;
  void VariableChanged(int varId, const QString &value) override;
  void Render();

  // Where the text goes for the current Style and size. A style that is
  // neither look puts the text where the glass look would.
  QRectF TextRect() const;

  int TextVar = 0;
  int Style = Glass;
  QString DisplayText;

private:
  void DrawPanel(QPainter &painter) const;

  QImage GlassPicture;
};
