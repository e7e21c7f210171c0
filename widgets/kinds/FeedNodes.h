#pragma once
// The elements of a news feed as the feed reader keeps them.

#include <QString>
#include <QStringView>
#include <vector>

// An element as the feed reader keeps it: its qualified name, its local name
// (the name without prefix), its text content and the child elements it kept.
struct TXmlNode {
  QString Name;
  QString LocalName;
  QString Text;
  std::vector<TXmlNode> Children;
};

// The local name of a qualified XML name: what follows the prefix and its colon.
QStringView LocalNameOf(QStringView qualifiedName);

// Whether two element names are the same with ASCII letters upper-cased.
bool SameNameIgnoringCase(QStringView a, QStringView b);

// The first child of node, in document order, whose local name is name with
// ASCII letters compared upper-cased; nullptr when there is none.
const TXmlNode *FindChildNode(const TXmlNode &node, QStringView name);
