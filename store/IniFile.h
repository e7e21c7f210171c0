#pragma once
// INI (profile) files with the semantics users' existing files rely on: sections
// and keys matched without regard to case, a written key replaced in place, new
// keys appended to their section, new sections to the file, values trimmed and
// read up to 2047 characters. Lines the program does not understand are kept
// byte for byte. Every write is on disk before it returns (written to a
// temporary file in the same folder and renamed over the old one), unless a
// TIniTransaction is open for the file, in which case the file is replaced once
// when the outermost transaction ends. All TIniFile objects of one path share one
// in-memory document, so a write is seen at once by every later read.

#include "store/IniError.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class TIniDocument;

// One line of a section as it stands in the file.
struct TIniRawLine {
  QByteArray Bytes; // without its line break
  QString Key;      // the key's name; empty for a line that holds no key
  bool Blank = false;
};

class TIniFile {
public:
  explicit TIniFile(QString path);

  const QString &FileName() const { return Path; }

  QString ReadString(const QString &section, const QString &key, const QString &def) const;
  int ReadInteger(const QString &section, const QString &key, int def) const;
  bool ReadBool(const QString &section, const QString &key, bool def) const;

  // Throw EIniFileError, whose text names the file, when the file cannot be written.
  void WriteString(const QString &section, const QString &key, const QString &value);
  void WriteInteger(const QString &section, const QString &key, int value);
  void WriteBool(const QString &section, const QString &key, bool value);
  void EraseSection(const QString &section);
  // Erases every section whose name `which` picks, in one pass over the file.
  void EraseSections(const std::function<bool(const QString &name)> &which);
  void DeleteKey(const QString &section, const QString &key);

  // True when the section exists and holds at least one key.
  bool SectionExists(const QString &section) const;
  QStringList ReadSection(const QString &section) const; // key names, in file order
  QStringList ReadSections() const;                      // section names, in file order
  // Why the file exists but could not be read, such as its size; empty when
  // all is well. Such a file reads as empty and is never written.
  QString ReadProblem() const;

  // The lines below the header of a section, up to the next section; and the
  // name of that next section (empty at the end of the file).
  QList<TIniRawLine> SectionLines(const QString &section) const;
  QString SectionAfter(const QString &section) const;
  // Puts lines, byte for byte, after the last key of the section; a section
  // that is not there is made at the end of the file, holding them.
  void InsertLines(const QString &section, const QList<QByteArray> &lines);

private:
  QString Path;
  std::shared_ptr<TIniDocument> Doc; // shared with every other object of the same file
};

// While one exists, reads of the file see the version the first of them found:
// a changed file is read again only once the last hold of it is gone. For a
// run of many reads that belong together, such as loading every widget.
class TIniReadHold {
public:
  explicit TIniReadHold(const QString &path);
  ~TIniReadHold();
  TIniReadHold(const TIniReadHold &) = delete;
  TIniReadHold &operator=(const TIniReadHold &) = delete;

private:
  std::shared_ptr<TIniDocument> Doc;
};

// Groups writes to one file into a single replacement of it: either all of them
// reach the disk or none. Nests; the outermost one writes. Left by an exception,
// it drops its writes. Otherwise the destructor writes, but cannot throw, so
// call Commit() to learn about a failure.
class TIniTransaction {
public:
  explicit TIniTransaction(const QString &path);
  ~TIniTransaction();
  void Commit(); // writes now (outermost only); throws EIniFileError
  TIniTransaction(const TIniTransaction &) = delete;
  TIniTransaction &operator=(const TIniTransaction &) = delete;

private:
  QString Path;
  std::shared_ptr<TIniDocument> Doc;
  bool Done = false;
  int ExceptionsAtStart = 0;
};
