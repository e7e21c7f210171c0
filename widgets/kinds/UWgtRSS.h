#pragma once
// The first items of a news feed held in a server variable, as a column of
// dark panels: the site's icon, the title in bold and the description below.
// The icons arrive in the background; the rows are drawn at once with empty
// squares and again when icons have come.

#include "widgets/Widgets.h"
#include "widgets/kinds/FeedReader.h"

class TFaviconCache;

class TWgtRSS : public TWidget {
  Q_OBJECT
  Q_PROPERTY(int FeedVar1 MEMBER FeedVar1)
  Q_PROPERTY(int ItemCount MEMBER ItemCount)
  Q_PROPERTY(int Style MEMBER Style)

public:
  static constexpr QRgb PanelFill = 0xFF1F2F41, PanelFrame = 0xFF576471;
  static constexpr QRgb RowFill = 0xFF141F2B, RowFrame = 0xFF38414C;
  static constexpr int Margin = 10, Inset = 7, IconSize = 16, HeaderBand = 26, RowGap = 3;

  TWgtRSS(const QString &host, int port);

  void Refresh() override;
  void VariableChanged(int varId, const QString &value) override;
  void Render();

  // Where row k's panel goes for the current settings.
  QRect RowRect(int k) const;
  // Where the icons come from; the program's shared cache unless set.
  void SetIconSource(TFaviconCache *icons);

  int FeedVar1 = 0;
  int ItemCount = 8;
  int Style = 0; // the dark panel is the only look
  QList<TItem> Items;
  QString FeedText;

private:
  void ReadAndRender();
  void DrawRow(QPainter &painter, const QRect &row, const TItem &item) const;
  QImage IconFor(const TItem &item) const;
  void IconsChanged();

  TFaviconCache *Icons = nullptr;
  bool HasRead = false; // a reading has succeeded: there is a picture to keep
};
