/*
 * Copies an object's Qt properties to and from one INI section through the meta-object, so a
 * subclass needs no storage code of its own. StoredProperties picks and sorts the properties for
 * loading, saving and listing alike, and each property's name is its key. ValueText and TextValue
 * are two halves of one conversion and share the format functions, so a change to one needs its
 * match in the other. Integers, booleans and, when loading, strings bypass them and use TIniFile's
 * own calls.
 */
#include "store/TarnRepository.h"

#include "store/IniFile.h"

#include <QDateTime>
#include <QLocale>
#include <QMetaProperty>
#include <algorithm>

namespace {

// Names compared with ASCII letters folded to upper case; a name that is a
// prefix of another sorts first.
bool NameLess(const char *a, const char *b) {
  // Folding to upper case puts '_' (95) after the letters (65 to 90), so MaxWidth comes before
  // Max_X; folding to lower case would turn that round.
  auto fold = [](unsigned char c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; };
  for (; *a && *b; ++a, ++b) {
    const int x = fold(*a), y = fold(*b);
    if (x != y) return x < y;
  }
  // At least one name has ended here. Equal names give false, as a sort's comparison must.
  return *a == 0 && *b != 0;
}

// A type added here also needs its branch in TextValue, whose default hands back plain text, and
// in ValueText if toString() does not give a form that reads back.
bool IsStoredType(int type) {
  switch (type) {
  case QMetaType::Int:
  case QMetaType::Bool:
  case QMetaType::QString:
  case QMetaType::QByteArray:
  case QMetaType::QChar:
  case QMetaType::Double:
  case QMetaType::Float:
  case QMetaType::QDate:
  case QMetaType::QTime:
  case QMetaType::QDateTime:
    return true;
  default:
    return false;
  }
}

std::vector<QMetaProperty> StoredProperties(const QMetaObject *meta) {
  std::vector<QMetaProperty> props;
  // Property indices run from the base class down, so starting at QObject's count skips just its
  // own.
  for (int i = QObject::staticMetaObject.propertyCount(); i < meta->propertyCount(); ++i) {
    const QMetaProperty p = meta->property(i);
    if (p.isReadable() && p.isWritable() && p.isStored() && IsStoredType(p.metaType().id()))
      props.push_back(p);
  }
  // Names that differ only in case compare equal; the stable sort keeps them in order of
  // declaration.
  std::stable_sort(props.begin(), props.end(), [](const QMetaProperty &a, const QMetaProperty &b) {
    return NameLess(a.name(), b.name());
  });
  return props;
}

// The locale's formats, made safe to read back: years with all their digits
// (a two-digit year would come back in the wrong century) and no time zone name
// (which the locale cannot parse).
QString DateFormat() {
  QString format = QLocale::system().dateFormat(QLocale::ShortFormat);
  // "dd.MM.yy" becomes "dd.MM.yyyy"; without the check, a format that already has "yyyy" would end
  // up with eight.
  if (!format.contains(QLatin1String("yyyy"))) format.replace(QLatin1String("yy"), QLatin1String("yyyy"));
  return format;
}

QString TimeFormat() {
  QString format = QLocale::system().timeFormat(QLocale::LongFormat);
  format.remove(u't');
  // Taking the 't' out of "HH:mm:ss t" leaves a blank at the end, which goes here.
  return format.simplified();
}

QString DateTimeFormat() { return DateFormat() + u' ' + TimeFormat(); }

QLocale NumberLocale() {
  QLocale locale = QLocale::system();
  // Writes 1234.5 without a separator between the 1 and the 2.
  locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
  return locale;
}

QString ValueText(const QVariant &value) {
  const QLocale locale = QLocale::system();
  switch (value.metaType().id()) {
  case QMetaType::Double:
  case QMetaType::Float:
    // The shortest digits that give the same double again. A float is widened first, so 0.1f is
    // written with the digits 0.10000000149011612 and still returns to the same float.
    return NumberLocale().toString(value.toDouble(), 'g', QLocale::FloatingPointShortest);
  case QMetaType::QDate:
    return locale.toString(value.toDate(), DateFormat());
  case QMetaType::QTime:
    return locale.toString(value.toTime(), TimeFormat());
  case QMetaType::QDateTime:
    return locale.toString(value.toDateTime(), DateTimeFormat());
  case QMetaType::QByteArray:
    return QString::fromUtf8(value.toByteArray());
  default:
    return value.toString();
  }
}

// The text read back as a value of the given type; an invalid QVariant when it
// does not convert.
QVariant TextValue(int type, const QString &text) {
  const QLocale locale = QLocale::system();
  bool ok = false;
  switch (type) {
  case QMetaType::Double:
  case QMetaType::Float: {
    // A file written under another locale may still hold plain C numbers.
    double number = locale.toDouble(text, &ok);
    if (!ok) number = QLocale::c().toDouble(text, &ok);
    return ok ? QVariant(number) : QVariant();
  }
  case QMetaType::QDate: {
    const QDate date = locale.toDate(text, DateFormat());
    return date.isValid() ? QVariant(date) : QVariant();
  }
  case QMetaType::QTime: {
    const QTime time = locale.toTime(text, TimeFormat());
    return time.isValid() ? QVariant(time) : QVariant();
  }
  case QMetaType::QDateTime: {
    const QDateTime dateTime = locale.toDateTime(text, DateTimeFormat());
    return dateTime.isValid() ? QVariant(dateTime) : QVariant();
  }
  case QMetaType::QByteArray:
    return text.toUtf8();
  case QMetaType::QChar:
    return text.isEmpty() ? QVariant() : QVariant(text[0]);
  default:
    return text;
  }
}

void LoadProperty(QObject *object, const QMetaProperty &p, const TIniFile &ini, const QString &section) {
  // The present value is the default for the three types below, so a missing key writes the
  // property back to itself and its setter still runs. The other types are not written at all in
  // that case.
  const QVariant current = p.read(object);
  const QString key = QString::fromLatin1(p.name());
  switch (p.metaType().id()) {
  case QMetaType::Int:
    p.write(object, ini.ReadInteger(section, key, current.toInt()));
    return;
  case QMetaType::Bool:
    p.write(object, ini.ReadBool(section, key, current.toBool()));
    return;
  case QMetaType::QString:
    p.write(object, ini.ReadString(section, key, current.toString()));
    return;
  default:
    break;
  }
  // A missing key and a blank one look the same from here on, and both keep the property. Strings
  // have returned above, so an empty stored string does get loaded.
  const QString text = ini.ReadString(section, key, QString()).trimmed();
  if (text.isEmpty()) return;
  const QVariant value = TextValue(p.metaType().id(), text);
  // Writing an invalid QVariant would reset or blank the property instead of keeping it.
  if (value.isValid()) p.write(object, value);
}

void SaveProperty(const QObject *object, const QMetaProperty &p, TIniFile &ini, const QString &section) {
  const QVariant value = p.read(object);
  const QString key = QString::fromLatin1(p.name());
  switch (p.metaType().id()) {
  case QMetaType::Int:
    ini.WriteInteger(section, key, value.toInt());
    return;
  case QMetaType::Bool:
    ini.WriteBool(section, key, value.toBool());
    return;
  default:
    ini.WriteString(section, key, ValueText(value));
  }
}

} // namespace

void TTarnRepository::LoadProperties(const QString &iniPath, const QString &section) {
  const TIniFile ini(iniPath);
  for (const QMetaProperty &p : StoredProperties(metaObject()))
    LoadProperty(this, p, ini, section);
}

void TTarnRepository::SaveProperties(const QString &iniPath, const QString &section) const {
  // One replacement of the file for the whole section.
  TIniTransaction transaction(iniPath);
  // Shares the transaction's document because the path is the same, so its writes wait for
  // Commit(). If one of them throws, the transaction's destructor drops them all.
  TIniFile ini(iniPath);
  for (const QMetaProperty &p : StoredProperties(metaObject()))
    SaveProperty(this, p, ini, section);
  // Called explicitly because the destructor swallows a failed write; only from here does
  // EIniFileError reach the caller.
  transaction.Commit();
}

QStringList TTarnRepository::PublishedPropertyNames() const {
  QStringList names;
  for (const QMetaProperty &p : StoredProperties(metaObject()))
    names.append(QString::fromLatin1(p.name()));
  return names;
}
