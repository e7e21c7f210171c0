/*
 * Checks a bare widget's starting state, the owning list of widgets with its range checks, and the
 * loading of built-in pictures by name. The list tests fill a TWidgetList with TPlain objects and
 * read its order back through Names. Ownership passes to the list with each unique_ptr, so raw or
 * guarded pointers kept by a test only observe the objects.
 */
#include "widgets/Widgets.h"

#include <QPointer>
#include <gtest/gtest.h>

namespace {

// The smallest widget a list can hold: both overrides do nothing, because the base versions throw
// std::logic_error.
class TPlain : public TWidget {
public:
  explicit TPlain(const QString &name) : TWidget(QStringLiteral("Plain"), QStringLiteral("host"), 1) {
    Name = name;
  }
  void Refresh() override {}
  void VariableChanged(int, const QString &) override {}
};

QStringList Names(const TWidgetList &list) {
  QStringList names;
  for (const auto &w : list) names << w->Name;
  return names;
}

TEST(TWidget, StartsWithItsDefaults) {
  TWidget w(QStringLiteral("Clock"), QStringLiteral("10.0.0.2"), 3773);
  EXPECT_EQ(w.Name, "Widget");
  EXPECT_EQ(w.TypeName, "Clock");
  EXPECT_EQ(w.ServerHost, QByteArray("10.0.0.2"));
  EXPECT_EQ(w.ServerPort, 3773);
  EXPECT_TRUE(w.Surface.isNull());
  EXPECT_FALSE(w.Changed);
  EXPECT_FALSE(w.IsStatic);
  EXPECT_EQ(w.Left + w.Top + w.Width + w.Height + w.ScreenWidth + w.ScreenHeight, 0);
  EXPECT_EQ(w.PublishedPropertyNames(), QStringList({"Height", "Left", "Name", "Top", "Width"}));
  // A widget of no kind can neither refresh nor take values.
  EXPECT_THROW(w.Refresh(), std::logic_error);
  EXPECT_THROW(w.VariableChanged(1, "x"), std::logic_error);
}

TEST(TWidgetList, KeepsOrderAndOwnsItsWidgets) {
  TWidgetList list;
  // QPointer turns null when its QObject is destroyed, so it can show that Delete destroys the
  // widget and does not merely unlink it.
  QPointer<TWidget> first;
  for (const char *name : {"a", "b", "c"}) {
    auto w = std::make_unique<TPlain>(name);
    if (!first) first = w.get();
    list.Add(std::move(w));
  }
  TWidget *c = list.Item(2);
  list.Delete(0);
  EXPECT_TRUE(first.isNull()) << "a deleted widget is destroyed";
  EXPECT_EQ(Names(list), QStringList({"b", "c"}));
  list.Insert(1, std::make_unique<TPlain>("x"));
  EXPECT_EQ(Names(list), QStringList({"b", "x", "c"}));
  // Move exchanges the two positions: b x c becomes c x b. Taking b out and putting it back at 2
  // would give x c b.
  list.Move(0, 2);
  EXPECT_EQ(Names(list), QStringList({"c", "x", "b"}));
  EXPECT_EQ(list.Item(0), c) << "moving keeps the same object";
  // Inserting at Count is allowed and appends; one position further throws, as the range test
  // shows.
  list.Insert(3, std::make_unique<TPlain>("end"));
  EXPECT_EQ(list.Count(), 4);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
}

TEST(TWidgetList, PositionsOutOfRangeAreErrors) {
  TWidgetList list;
  list.Add(std::make_unique<TPlain>("a"));
  EXPECT_THROW(list.Item(1), std::out_of_range);
  EXPECT_THROW(list.Item(-1), std::out_of_range);
  EXPECT_THROW(list.Delete(1), std::out_of_range);
  EXPECT_THROW(list.Move(0, 1), std::out_of_range);
  EXPECT_THROW(list.Insert(2, std::make_unique<TPlain>("b")), std::out_of_range);
  // EXPECT_THROW looks only at the type, so the message is compared in a handler.
  try {
    list.Item(5);
  } catch (const std::out_of_range &e) {
    EXPECT_STREQ(e.what(), "Argument out of range");
  }
}

TEST(LoadResourceImage, GivesPremultipliedPicturesWithAlphaAndRejectsUnknownNames) {
  const QImage logo = LoadResourceImage(QStringLiteral("logo")); // any case
  EXPECT_EQ(logo.size(), QSize(285, 79));
  EXPECT_EQ(logo.format(), QImage::Format_ARGB32_Premultiplied);
  EXPECT_EQ(qAlpha(logo.pixel(0, 0)), 0);
  for (const char *name : {"Polaroid", "TV", "Note", "Textbox1", "BGFade"})
    EXPECT_FALSE(LoadResourceImage(QString::fromLatin1(name)).isNull()) << name;
  EXPECT_THROW(LoadResourceImage(QStringLiteral("NoSuchPicture")), std::runtime_error);
}

} // namespace
