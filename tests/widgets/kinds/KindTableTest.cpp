// Every kind in the table must construct with its defaults, keep its settings
// through the settings file unchanged, and render offscreen. A new kind that
// misses a step fails here.

#include "widgets/kinds/KindTable.h"
#include "KindsTestSupport.h"
#include "dialog/Panels.h"

#include <QMetaProperty>
#include <QTcpServer>
#include <QTemporaryDir>

using namespace kinds_test;

namespace {

// A port where nothing listens, so any read finds the server offline.
int DeadPort() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  return probe.serverPort();
}

std::unique_ptr<TWidget> Make(const TKind &kind) {
  auto widget = kind.Create(QStringLiteral("127.0.0.1"), DeadPort());
  PlaceOnScreen(*widget);
  return widget;
}

// "Name=value" for every published property, in stored order.
QStringList Published(const TWidget &w) {
  QStringList values;
  for (const QString &name : w.PublishedPropertyNames())
    values << name + "=" + w.property(name.toLatin1()).toString();
  return values;
}

// A value of the property's type unlike its default; texts carry characters
// the INI format has to take care of (blanks around a value are not kept by
// INI files, so there are none).
QVariant OtherValue(const QVariant &current, int n) {
  switch (current.typeId()) {
  case QMetaType::Bool:
    return !current.toBool();
  case QMetaType::Int:
    return current.toInt() + 7 + n;
  case QMetaType::QString:
    return QStringLiteral("[x]=; #%1 ä \\").arg(n);
  default:
    return current;
  }
}

class KindTableTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { RegisterResourceFonts(); }
  QString Ini() const { return Dir.filePath(QStringLiteral("settings.ini")); }
  QTemporaryDir Dir;
};

} // namespace

TEST_F(KindTableTest, KindsAreComparedInTheFixedOrder) {
  const QStringList order = {"NOTIZ", "TEXTBOX", "POLAROID", "CLOCK", "TEXT", "IMAGE", "LCD", "RSS", "CALENDAR"};
  int last = -1;
  for (const TKind &kind : KindTable()) {
    const int at = int(order.indexOf(kind.TypeName.toUpper()));
    EXPECT_GT(at, last) << kind.TypeName.toStdString();
    last = at;
  }
  EXPECT_GE(KindTable().size(), 4u);
}

TEST_F(KindTableTest, EveryKindIsItsOwnClassWithItsTypeName) {
  for (const TKind &kind : KindTable()) {
    const auto widget = Make(kind);
    EXPECT_EQ(widget->TypeName, kind.TypeName);
    // Without Q_OBJECT a kind's properties would be invisible to the settings.
    EXPECT_EQ(QString::fromLatin1(widget->metaObject()->className()), "TWgt" + kind.TypeName);
    EXPECT_EQ(widget->Name, "Widget");
    EXPECT_TRUE(widget->Surface.isNull());
    EXPECT_FALSE(widget->Changed);
    EXPECT_TRUE(widget->PublishedPropertyNames().contains("Left"));
  }
}

TEST_F(KindTableTest, DefaultsSurviveTheSettingsFile) {
  for (const TKind &kind : KindTable()) {
    const auto saved = Make(kind);
    saved->SaveProperties(Ini(), kind.TypeName);
    const auto loaded = Make(kind);
    // Load over other values, so a key that was not written shows.
    const QStringList names = loaded->PublishedPropertyNames();
    for (int i = 0; i < names.size(); ++i)
      loaded->setProperty(names[i].toLatin1(), OtherValue(loaded->property(names[i].toLatin1()), i));
    loaded->LoadProperties(Ini(), kind.TypeName);
    EXPECT_EQ(Published(*loaded), Published(*saved)) << kind.TypeName.toStdString();
  }
}

TEST_F(KindTableTest, EditedValuesSurviveTheSettingsFile) {
  for (const TKind &kind : KindTable()) {
    const auto saved = Make(kind);
    const QStringList names = saved->PublishedPropertyNames();
    for (int i = 0; i < names.size(); ++i)
      saved->setProperty(names[i].toLatin1(), OtherValue(saved->property(names[i].toLatin1()), i));
    saved->SaveProperties(Ini(), kind.TypeName);
    const auto loaded = Make(kind);
    loaded->LoadProperties(Ini(), kind.TypeName);
    EXPECT_EQ(Published(*loaded), Published(*saved)) << kind.TypeName.toStdString();
    EXPECT_NE(Published(*loaded), Published(*Make(kind))) << kind.TypeName.toStdString();
  }
}

TEST_F(KindTableTest, EveryKindRendersOffscreenWithTheServerOffline) {
  for (const TKind &kind : KindTable()) {
    const auto widget = Make(kind);
    // Ask for a real variable, so the read goes to the (absent) server.
    for (const QString &name : widget->PublishedPropertyNames())
      if (name.endsWith("Var") || name.endsWith("Var1")) widget->setProperty(name.toLatin1(), 5);
    ASSERT_NO_THROW(widget->Refresh()) << kind.TypeName.toStdString();
    if (kind.TypeName == QLatin1String("RSS")) {
      // The offline text is no feed: a news list shows nothing until one arrives.
      EXPECT_TRUE(widget->Surface.isNull());
      EXPECT_NO_THROW(widget->VariableChanged(5, QStringLiteral("<rss><channel/></rss>")));
      EXPECT_TRUE(widget->Changed);
    }
    EXPECT_TRUE(widget->Changed) << kind.TypeName.toStdString();
    ASSERT_FALSE(widget->Surface.isNull()) << kind.TypeName.toStdString();
    EXPECT_EQ(widget->Surface.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_FALSE(IsTransparent(widget->Surface)) << kind.TypeName.toStdString();
    EXPECT_NO_THROW(widget->VariableChanged(1, QStringLiteral("value"))) << kind.TypeName.toStdString();
  }
}

TEST_F(KindTableTest, EveryKindHasAPanelWhoseRowsNameItsProperties) {
  for (const TKind &kind : KindTable()) {
    const TPanelTable *table = PanelTableFor(kind.TypeName);
    ASSERT_NE(table, nullptr) << kind.TypeName.toStdString();
    const QStringList published = Make(kind)->PublishedPropertyNames();
    QStringList names;
    for (const TPanelRow &row : table->Rows) {
      EXPECT_TRUE(published.contains(QLatin1String(row.Property)))
          << kind.TypeName.toStdString() << " " << row.Property;
      EXPECT_FALSE(names.contains(QLatin1String(row.Name))) << row.Name;
      names << QLatin1String(row.Name);
    }
  }
}
