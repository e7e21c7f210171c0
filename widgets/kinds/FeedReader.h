#pragma once
// Turns the XML text of an RSS 2.0 feed, as a server variable holds it, into
// its items in document order.

#include <QDateTime>
#include <QImage>
#include <QList>
#include <QString>
#include <optional>

struct TItem {
  QString Title;       // without surrounding white space
  QString Description; // drawn literally: markup written as text stays text
  QString Link;
  QDateTime PubDate;   // invalid when the item has none or one that does not convert
  // The channel's own link when it has one: that site's icon stands for every
  // item of the feed, and the item's own site only when it gives none.
  std::optional<QString> ChannelLink;
  QImage Icon;         // the site icon, null until one has arrived
};

// Empties items, then appends one per item of the feed. Text that is not
// well-formed XML, or that goes past the reader's bounds (nesting, entity
// expansion), gives false and no items. A well-formed document that is no RSS
// 2.0 feed gives true and no items. Never throws.
bool ReadFeed(const QString &text, QList<TItem> &items);
