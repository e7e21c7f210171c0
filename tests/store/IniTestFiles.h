#pragma once
// Small file helpers for the settings-file tests.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

inline void WriteBytes(const QString &path, const QByteArray &bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  ASSERT_EQ(file.write(bytes), bytes.size());
}

inline QByteArray ReadBytes(const QString &path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// A fresh folder per test; Path() is the settings file in it (not created).
class TIniFolder {
public:
  QString Folder() const { return QDir(Dir.path()).canonicalPath(); }
  QString Path(const QString &name = QStringLiteral("settings.ini")) const { return Folder() + u'/' + name; }
  QStringList Entries() const {
    return QDir(Dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
  }

private:
  QTemporaryDir Dir;
};

inline QByteArray operator""_b(const char *text, size_t size) { return QByteArray(text, qsizetype(size)); }
