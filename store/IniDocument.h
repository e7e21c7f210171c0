#pragma once
// The in-memory form of one INI file, shared by every TIniFile and
// TIniTransaction of its path (see IniFile.cpp). It keeps every line's bytes as
// read, so lines the program never writes are saved back unchanged, and reloads
// itself when the file on disk has changed since it was read or written.
// Single-threaded, like the rest of the program: no locking.

#include "store/FileStamp.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

struct TIniLine {
  enum TKind { Other, Section, Key }; // Other: blank lines, comments and anything unreadable
  QByteArray Raw;                     // the line's bytes without its line break
  QByteArray Eol;                     // "\n", "\r\n", or empty on a last line without one
  TKind Kind = Other;
  bool EightBit = false;    // not UTF-8, so read as Windows-1252
  QString Name;             // section or key name as written, trimmed
  QString Folded;           // Name case-folded, for matching
  qsizetype ValueStart = 0; // key lines: the value's bytes, blanks around it excluded
  qsizetype ValueEnd = 0;
};

class TIniDocument {
public:
  explicit TIniDocument(QString path) : FilePath(std::move(path)) {}

  const QString &Path() const { return FilePath; }

  // Reads (each brings the document up to date with the file first).
  std::optional<QString> Value(const QString &section, const QString &key);
  QStringList Keys(const QString &section);
  QStringList Sections();
  // Why the existing file could not be read (it then reads as empty and
  // refuses writes); empty when it was read or does not exist.
  QString ReadProblem();
  // The lines after the header of the first section of that name, up to the
  // next section, as they stand in the file; and the next section's name
  // (empty when the section is the last one or does not exist).
  std::vector<TIniLine> SectionBody(const QString &section);
  QString SectionAfter(const QString &section);

  // Writes: on disk before they return, or at the end of the outermost
  // transaction. Throw EIniFileError; a failed write leaves the document as the
  // file on disk is.
  void Write(const QString &section, const QString &key, const QString &value);
  void EraseSection(const QString &section);
  // Erases, in one pass, every section whose header line `which` picks. The
  // comments and blank lines at the end of an erased section that lead to a
  // section which stays are kept: they belong to that section.
  void EraseSections(const std::function<bool(const TIniLine &header)> &which);
  // Puts lines, byte for byte, after the last key of the section; a section
  // that is not there is made at the end, holding them.
  void InsertLines(const QString &section, const QList<QByteArray> &lines);
  void DeleteKey(const QString &section, const QString &key);

  // Reads inside a hold look at the file once: a run of reads (a whole load of
  // the settings) sees one version of it and pays for one status check of the
  // file, not one per read (on Windows an open and a close each).
  void BeginHold() { ++Holds; }
  void EndHold();

  void BeginTransaction() { ++Depth; }
  void EndTransaction();     // the outermost one saves pending writes; throws EIniFileError
  void AbandonTransaction(); // the outermost one drops pending writes: back to the file

private:
  using TRange = std::pair<size_t, size_t>; // [header, end) of one section's lines

  void Refresh();
  void Load();
  QString ReadFile(QByteArray &data);
  void Parse(const QByteArray &data);
  void Save();
  template <typename F> void Modify(F change);
  size_t InsertPoint(TRange range) const;
  [[noreturn]] void Fail(const QString &reason) const;

  std::optional<TRange> FindSection(const QString &folded) const;
  void IndexSections() const;
  void SectionsMoved() const { IndexValid = false; }
  std::optional<size_t> FindKey(TRange range, const QString &folded) const;
  TIniLine MakeLine(const QString &text) const;
  QByteArray Serialize() const;

  QString FilePath;
  std::vector<TIniLine> Lines;
  bool Bom = false;            // the file starts with a UTF-8 byte order mark
  QByteArray FileEol = "\n";   // line break of new lines: the file's first one
  bool PreferEightBit = false; // the file has 8-bit lines: write new text that way too
  QString LoadError;           // why an existing file could not be read; writes refuse then
  bool Loaded = false;
  TFileStamp Stamp;
  // Where each section starts and ends, by folded name (the first section of
  // a name), so a lookup costs the same in a file of ten sections or ten
  // thousand. Rebuilt when lines have moved.
  mutable QHash<QString, TRange> SectionIndex;
  mutable bool IndexValid = false;
  int Depth = 0;        // open transactions
  bool Pending = false; // writes not yet on disk
  int Holds = 0;
  bool HoldChecked = false; // the open hold has looked at the file
};
