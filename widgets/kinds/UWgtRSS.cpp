#include "widgets/kinds/UWgtRSS.h"

#include "net/FaviconCache.h"
#include "util/Images.h"
#include "widgets/kinds/TextLayout.h"

#include <QCoreApplication>
#include <QPainter>
#include <QTimer>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

// Reading a feed of megabytes leaves about as much again of its temporaries
// free in the heap, and under the thresholds the program gives glibc at its
// start that memory stays with the process: a storm of large feeds kept tens
// of MB long after it ended (bench/feed_storm). A trim per feed would cost a
// walk of the heaps and fresh page faults for every change; one trim a second
// at most, the last one after the last large feed, costs a few per cent of a
// core during a storm, nothing otherwise, and leaves nothing behind.
constexpr qsizetype LargeFeedChars = 256 * 1024;
constexpr int TrimDelayMs = 1000;

void TrimHeapsSoon() {
#ifdef __GLIBC__
  static bool pending = false;
  if (pending || !QCoreApplication::instance()) return;
  pending = true;
  QTimer::singleShot(TrimDelayMs, QCoreApplication::instance(), [] {
    pending = false;
    malloc_trim(0);
  });
#endif
}

} // namespace

TWgtRSS::TWgtRSS(const QString &host, int port) : TWidget(QStringLiteral("RSS"), host, port) {
  IsStatic = true;
  Width = 300;
  Height = 60;
}

void TWgtRSS::SetIconSource(TFaviconCache *icons) {
  if (Icons) disconnect(Icons, nullptr, this, nullptr);
  Icons = icons;
  connect(Icons, &TFaviconCache::IconsChanged, this, &TWgtRSS::IconsChanged);
}

void TWgtRSS::Refresh() {
  FeedText = ReadVariable(quint16(FeedVar1));
  ReadAndRender();
}

void TWgtRSS::VariableChanged(int varId, const QString &value) {
  if (varId != FeedVar1) return;
  FeedText = value;
  ReadAndRender();
}

// A text that is no feed at all (an error text instead of the value) keeps
// the last picture on the screen and the items it shows.
void TWgtRSS::ReadAndRender() {
  QList<TItem> items;
  const bool read = ReadFeed(FeedText, items);
  if (FeedText.size() >= LargeFeedChars) TrimHeapsSoon();
  if (!read) return;
  Items = std::move(items);
  HasRead = true;
  Render();
}

QRect TWgtRSS::RowRect(int k) const {
  return QRect(Margin, Margin + HeaderBand + k * (Height + RowGap), (Width - 1) - Margin - Margin, Height);
}

// The channel's site stands for every item while it has an icon or may still
// give one; an item's own site is asked only when the channel's gave none.
QImage TWgtRSS::IconFor(const TItem &item) const {
  if (item.ChannelLink) {
    const QImage icon = Icons->DownloadFavicon(*item.ChannelLink);
    if (!icon.isNull() || !Icons->HasFailed(*item.ChannelLink)) return icon;
  }
  return Icons->DownloadFavicon(item.Link);
}

void TWgtRSS::IconsChanged() {
  if (!HasRead) return;
  const int shown = int(qMin<qsizetype>(qMax(ItemCount, 0), Items.size()));
  for (int k = 0; k < shown; ++k)
    if (IconFor(Items[k]).cacheKey() != Items[k].Icon.cacheKey()) return Render();
}

void TWgtRSS::DrawRow(QPainter &painter, const QRect &row, const TItem &item) const {
  painter.fillRect(row, QColor::fromRgba(RowFill));
  painter.drawRect(row);
  if (!item.Icon.isNull())
    painter.drawImage(QRect(row.x() + Inset, row.y() + Inset, IconSize, IconSize), item.Icon);
  painter.setPen(Qt::white);
  QFont title(QStringLiteral("Arial"));
  title.setPixelSize(13);
  title.setBold(true);
  const QRectF titleBox(row.x() + IconSize + Margin, row.y() + Inset, row.width() - 36.0 - Inset, 16.0);
  DrawTextInBox(painter, item.Title, title, titleBox, {});
  QFont description(QStringLiteral("Arial"));
  description.setPixelSize(12);
  const QRectF descriptionBox(row.x() + Inset, row.y() + IconSize + Inset + 5, row.width() - 2.0 * Inset,
                              Height - IconSize - 2.0 * Inset);
  DrawTextInBox(painter, item.Description, description, descriptionBox, {});
}

void TWgtRSS::Render() {
  if (!Icons) SetIconSource(&TFaviconCache::Shared());
  Surface = QImage();
  const qint64 rows = qMax(ItemCount, 0);
  const qint64 height = rows * (qint64(Height) + RowGap) + HeaderBand + 2 * Margin;
  if (QImage surface = height <= INT_MAX ? NewSurface(QSize(Width, int(height)), Scale, ScreenRoom()) : QImage(); !surface.isNull()) {
    QPainter painter(&surface);
    painter.scale(Scale, Scale);
    painter.setRenderHints(QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
    const QRect panel(0, 0, Width, int(height));
    painter.fillRect(panel, QColor::fromRgba(PanelFill));
    painter.setPen(QPen(QColor::fromRgba(PanelFrame), 1.0));
    painter.drawRect(panel.adjusted(0, 0, -1, -1));
    painter.setPen(QPen(QColor::fromRgba(RowFrame), 1.0));
    const int shown = int(qMin<qint64>(rows, Items.size()));
    for (int k = 0; k < shown; ++k) {
      Items[k].Icon = IconFor(Items[k]);
      painter.setPen(QPen(QColor::fromRgba(RowFrame), 1.0));
      DrawRow(painter, RowRect(k), Items[k]);
    }
    painter.end();
    Surface = surface;
  }
  MarkChanged();
}
