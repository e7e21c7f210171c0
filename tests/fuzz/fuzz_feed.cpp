// ReadFeed on any text: it never throws, replaces the list it is given, gives
// no items when it fails, and keeps no text longer than the reader's bound.

#include "tests/fuzz/FuzzSupport.h"
#include "widgets/kinds/FeedReader.h"

namespace {

using fuzz::Finding;

constexpr qsizetype MaxFieldLength = 64 * 1024;

void CheckLength(const QString &field, const char *name, qsizetype index) {
  if (field.size() > MaxFieldLength)
    Finding(QStringLiteral("item %1: %2 has %3 characters")
                .arg(index)
                .arg(QLatin1String(name))
                .arg(field.size()));
}

void CheckItems(const QList<TItem> &items) {
  for (qsizetype i = 0; i < items.size(); ++i) {
    const TItem &item = items[i];
    CheckLength(item.Title, "Title", i);
    CheckLength(item.Description, "Description", i);
    CheckLength(item.Link, "Link", i);
    CheckLength(item.ChannelLink.value_or(QString()), "ChannelLink", i);
    if (!item.Icon.isNull()) Finding(QStringLiteral("item %1 was in the list before the reading").arg(i));
  }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  qputenv("TZ", "Europe/Berlin"); // publication dates are read into local time
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const QString text = QString::fromUtf8(fuzz::Bytes(data, size));
  // An item from before, marked by its icon (which the reader never sets): it
  // must be gone afterwards.
  QList<TItem> items{TItem{{}, {}, {}, {}, {}, QImage(1, 1, QImage::Format_RGB32)}};
  bool read = false;
  try {
    read = ReadFeed(text, items);
  } catch (const std::exception &e) {
    Finding(QStringLiteral("ReadFeed threw %1").arg(QString::fromUtf8(e.what())));
  } catch (...) {
    Finding(QStringLiteral("ReadFeed threw something that is no std::exception"));
  }
  if (!read && !items.isEmpty())
    Finding(QStringLiteral("ReadFeed failed but gave %1 items").arg(items.size()));
  CheckItems(items);
  return 0;
}
