#pragma once
// Stores an object's published properties (its Q_PROPERTYs, those of its base
// classes included, QObject's own objectName excluded) as the keys of one INI
// section, in ascending order of the names compared without regard to case.
//   integer  decimal; read back also as $1F, 0x1F, 0X1F, x1F, X1F (sign allowed)
//   bool     "1"/"0"; read back from any integer, not 0 is true
//   text     unchanged
//   double, QDate, QTime, QDateTime  the locale's formats
// A key that is missing or does not convert leaves the property as it is.

#include <QObject>
#include <QString>
#include <QStringList>

class TTarnRepository : public QObject {
  Q_OBJECT
public:
  using QObject::QObject;

  void LoadProperties(const QString &iniPath, const QString &section);
  // Throws EIniFileError when the file cannot be written.
  void SaveProperties(const QString &iniPath, const QString &section) const;

  // The stored properties' names, in the order they are written.
  QStringList PublishedPropertyNames() const;
};
