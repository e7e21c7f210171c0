/*
 * Finds feed elements by local name, leaving prefixes aside and folding only a to z, so a letter
 * such as ü must match exactly.
 */
#include "widgets/kinds/FeedNodes.h"

QStringView LocalNameOf(QStringView qualifiedName) {
  const qsizetype colon = qualifiedName.indexOf(u':');
  return colon < 0 ? qualifiedName : qualifiedName.mid(colon + 1);
}

bool SameNameIgnoringCase(QStringView a, QStringView b) {
  if (a.size() != b.size()) return false;
  auto upper = [](QChar c) { return c >= u'a' && c <= u'z' ? QChar(c.unicode() - 32) : c; };
  for (qsizetype i = 0; i < a.size(); ++i)
    if (upper(a[i]) != upper(b[i])) return false;
  return true;
}

// The result points into node.Children, so changing that vector can leave it dangling.
const TXmlNode *FindChildNode(const TXmlNode &node, QStringView name) {
  for (const TXmlNode &child : node.Children)
    if (SameNameIgnoringCase(child.LocalName, name)) return &child;
  return nullptr;
}
