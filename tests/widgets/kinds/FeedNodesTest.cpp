/*
 * Checks that child elements are found by local name, ignoring ASCII case, and that the first
 * match wins.
 */
#include "widgets/kinds/FeedNodes.h"

#include <gtest/gtest.h>

TEST(FindChildNode, FirstChildByLocalNameIgnoringAsciiCase) {
  // Both children match by local name, so their order alone decides the result.
  TXmlNode item{"item", "item", {}, {{"dc:Title", "Title", "first", {}}, {"title", "title", "second", {}}}};
  const TXmlNode *found = FindChildNode(item, u"TITLE");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->Text, "first");
  EXPECT_EQ(FindChildNode(item, u"dc:title"), nullptr) << "prefixes are not part of the name";
  EXPECT_EQ(FindChildNode(item, u"titl"), nullptr);
  EXPECT_FALSE(SameNameIgnoringCase(u"é", u"É")) << "only ASCII letters are folded";
  EXPECT_EQ(LocalNameOf(u"a:b"), u"b");
  EXPECT_EQ(LocalNameOf(u"plain"), u"plain");
}
