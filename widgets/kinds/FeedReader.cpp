#include "widgets/kinds/FeedReader.h"

#include "widgets/kinds/FeedDates.h"
#include "widgets/kinds/FeedNodes.h"

#include <QXmlStreamReader>

namespace {

// Bounds that keep a hostile or broken text from costing more than a feed:
// deeper nesting ends the reading, longer element texts are cut, and entities
// may not grow past the expansion limit.
constexpr int MaxDepth = 256;
constexpr qsizetype MaxFieldLength = 64 * 1024;
constexpr int EntityExpansionLimit = 4096;

const QStringView ItemFields[] = {u"Title", u"Description", u"Link", u"PubDate"};

bool IsItemField(QStringView localName) {
  for (QStringView field : ItemFields)
    if (SameNameIgnoringCase(localName, field)) return true;
  return false;
}

QDateTime DateOrUnset(const QString &text) {
  try {
    return RFC822ToDateTime(text);
  } catch (const EConvertError &) {
    return {};
  }
}

// Reads the document as a stream, keeping only what the items need. The
// whole text is read to its end, so a fault anywhere in it is found.
class TFeedParser {
public:
  explicit TFeedParser(const QString &text) : Xml(text) {
    Xml.setNamespaceProcessing(false); // prefixes are matched by name, declared or not
    Xml.setEntityExpansionLimit(EntityExpansionLimit);
  }

  bool Read(QList<TItem> &items) {
    const bool hasRoot = ToRoot();
    if (hasRoot && IsRss2Root()) ReadRoot(items);
    while (!Xml.atEnd())
      Next();
    // A text that ends before any element (an empty one) is a document
    // without root: no items, but nothing wrong either.
    if (!hasRoot && Xml.error() == QXmlStreamReader::PrematureEndOfDocumentError) return true;
    return !Xml.hasError();
  }

private:
  QXmlStreamReader::TokenType Next() {
    const auto token = Xml.readNext();
    if (token == QXmlStreamReader::StartElement && ++Depth > MaxDepth)
      Xml.raiseError(QStringLiteral("Elements nested too deeply"));
    if (token == QXmlStreamReader::EndElement) --Depth;
    return Xml.tokenType();
  }

  bool ToRoot() {
    while (!Xml.atEnd())
      if (Next() == QXmlStreamReader::StartElement) return true;
    return false;
  }

  bool IsRss2Root() const {
    if (Xml.qualifiedName() != u"rss") return false;
    const QXmlStreamAttributes attributes = Xml.attributes();
    return !attributes.hasAttribute(QStringLiteral("version")) ||
           attributes.value(QStringLiteral("version")) == u"2.0";
  }

  // Calls child() at each element directly inside the current one; child()
  // reads that element to its end. Returns after the current element's end.
  template <class F> void ForEachChild(F child) {
    const int depth = Depth;
    while (!Xml.atEnd()) {
      const auto token = Next();
      if (token == QXmlStreamReader::StartElement)
        child();
      else if (token == QXmlStreamReader::EndElement && Depth < depth)
        return;
    }
  }

  // The text inside the current element with any markup dropped, cut at
  // MaxFieldLength; reads to the element's end.
  QString TextContent() {
    QString text;
    ForEachDescendantText([&](QStringView part) { text += part.left(MaxFieldLength - text.size()); });
    return text;
  }

  void Skip() {
    ForEachDescendantText([](QStringView) {});
  }

  template <class F> void ForEachDescendantText(F take) {
    const int depth = Depth;
    while (!Xml.atEnd()) {
      const auto token = Next();
      if (token == QXmlStreamReader::Characters)
        take(Xml.text());
      else if (token == QXmlStreamReader::EndElement && Depth < depth)
        return;
    }
  }

  QStringView LocalName() const { return LocalNameOf(Xml.qualifiedName()); }

  void ReadRoot(QList<TItem> &items) {
    bool channelRead = false;
    ForEachChild([&] {
      if (channelRead || !SameNameIgnoringCase(LocalName(), u"Channel")) return Skip();
      channelRead = true;
      ReadChannel(items);
    });
  }

  void ReadChannel(QList<TItem> &items) {
    std::optional<QString> channelLink;
    const qsizetype first = items.size();
    ForEachChild([&] {
      if (!channelLink && SameNameIgnoringCase(LocalName(), u"Link"))
        channelLink = TextContent();
      else if (Xml.qualifiedName() == u"item")
        items.append(ReadItem());
      else
        Skip();
    });
    for (qsizetype i = first; i < items.size(); ++i)
      items[i].ChannelLink = channelLink;
  }

  TItem ReadItem() {
    TXmlNode item;
    ForEachChild([&] {
      const QString name = Xml.qualifiedName().toString();
      const QString localName = LocalNameOf(name).toString();
      if (!IsItemField(localName) || FindChildNode(item, localName)) return Skip();
      item.Children.push_back({name, localName, TextContent(), {}});
    });
    auto text = [&](QStringView field) {
      const TXmlNode *node = FindChildNode(item, field);
      return node ? node->Text : QString();
    };
    return {text(u"Title").trimmed(),
            text(u"Description").trimmed(),
            text(u"Link"),
            DateOrUnset(text(u"PubDate")),
            {},
            {}};
  }

  QXmlStreamReader Xml;
  int Depth = 0;
};

} // namespace

bool ReadFeed(const QString &text, QList<TItem> &items) {
  items.clear();
  TFeedParser parser(text);
  if (parser.Read(items)) return true;
  items.clear();
  return false;
}
