#include "resources/ResourceFonts.h"

#include <QFont>
#include <QFontDatabase>
#include <QHash>
#include <QtDebug>
#include <mutex>

namespace {

struct EmbeddedFont {
  const char *resourceName; // the name the code asks for
  const char *path;
  const char *familyAlias; // the family name widgets use
};

// The files keep their own family names (their licences reserve them), so the
// names the widgets use are mapped onto them as substitutions.
constexpr EmbeddedFont Fonts[] = {
    {"LCD", ":/fonts/LCD.ttf", "LCD"},
    {"InHisHand", ":/fonts/InHisHand.otf", "In his hands"},
};

QHash<QString, QString> &FamilyByName() {
  static QHash<QString, QString> families;
  return families;
}

void AddFont(const EmbeddedFont &font) {
  const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(font.path));
  const QStringList families = QFontDatabase::applicationFontFamilies(id);
  if (id < 0 || families.isEmpty()) {
    qWarning("Built-in font %s could not be loaded", font.path);
    return;
  }
  const QString &family = families.first();
  QFont::insertSubstitution(QString::fromLatin1(font.familyAlias), family);
  FamilyByName().insert(QString::fromLatin1(font.resourceName).toUpper(), family);
  FamilyByName().insert(QString::fromLatin1(font.familyAlias).toUpper(), family);
}

} // namespace

void RegisterResourceFonts() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (const EmbeddedFont &font : Fonts)
      AddFont(font);
    const QString arial = QStringLiteral("Arial");
    if (!QFontDatabase::hasFamily(arial))
      QFont::insertSubstitution(arial, QStringLiteral("Liberation Sans"));
  });
}

QString ResourceFontFamily(const QString &name) {
  RegisterResourceFonts();
  return FamilyByName().value(name.toUpper());
}
