#include "store/IniFile.h"

#include "store/IniDocument.h"
#include "util/TextNumbers.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <exception>

// File format notes:
// - A new file is written as UTF-8 without byte order mark, with LF line breaks.
// - An existing file keeps its byte order mark and the line break of its first
//   line for new lines; lines already there keep their own bytes and breaks.
// - Text that is not UTF-8 is read as Windows-1252; new text goes into such a
//   file in that code page when it fits, else as UTF-8 (lines are decoded one
//   by one, so both read back).
// - Sections and keys match without regard to case. Of two sections of one name
//   the first is used (the later one is kept but not read); EraseSection
//   removes both.
// - Line breaks inside a written value become blanks.

namespace {

// The path every spelling of the same file maps to: symbolic links and "." and
// ".." resolved, also for a file that does not exist yet.
QString CanonicalPath(const QString &path) {
  const QFileInfo info(path);
  const QString whole = info.canonicalFilePath();
  if (!whole.isEmpty()) return whole;
  const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
  if (folder.isEmpty()) return QDir::cleanPath(info.absoluteFilePath());
  return QDir(folder).filePath(info.fileName());
}

// One document per file while any object uses it; the last one to go frees it.
std::shared_ptr<TIniDocument> AcquireDocument(const QString &path) {
  static QHash<QString, std::weak_ptr<TIniDocument>> open;
  const QString key = CanonicalPath(path);
  if (auto doc = open.value(key).lock()) return doc;
  open.removeIf([](const auto &entry) { return entry.value().expired(); });
  auto doc = std::make_shared<TIniDocument>(key);
  open.insert(key, doc);
  return doc;
}

// A value enclosed in one pair of double or single quotes reads without them,
// as the system's own settings files are read.
bool Quoted(const QString &value) {
  return value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
         value.back() == value.front();
}

QString Unquoted(const QString &value) { return Quoted(value) ? value.mid(1, value.size() - 2) : value; }

} // namespace

TIniFile::TIniFile(QString path) : Path(std::move(path)), Doc(AcquireDocument(Path)) {}

QString TIniFile::ReadString(const QString &section, const QString &key, const QString &def) const {
  const auto value = Doc->Value(section, key);
  return value ? Unquoted(*value) : def;
}

int TIniFile::ReadInteger(const QString &section, const QString &key, int def) const {
  const auto value = Doc->Value(section, key);
  return value ? TryTextToInt(*value).value_or(def) : def;
}

bool TIniFile::ReadBool(const QString &section, const QString &key, bool def) const {
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

void TIniFile::WriteString(const QString &section, const QString &key, const QString &value) {
  // A value that is itself quoted gets one more pair, which reading drops, so
  // it reads back as it was written.
  Doc->Write(section, key, Quoted(value) ? u'"' + value + u'"' : value);
}

void TIniFile::WriteInteger(const QString &section, const QString &key, int value) {
  Doc->Write(section, key, QString::number(value));
}

void TIniFile::WriteBool(const QString &section, const QString &key, bool value) {
  Doc->Write(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void TIniFile::EraseSection(const QString &section) { Doc->EraseSection(section); }

void TIniFile::EraseSections(const std::function<bool(const QString &name)> &which) {
  Doc->EraseSections([&](const TIniLine &header) { return which(header.Name); });
}

void TIniFile::DeleteKey(const QString &section, const QString &key) { Doc->DeleteKey(section, key); }

bool TIniFile::SectionExists(const QString &section) const { return !Doc->Keys(section).isEmpty(); }

QStringList TIniFile::ReadSection(const QString &section) const { return Doc->Keys(section); }

QStringList TIniFile::ReadSections() const { return Doc->Sections(); }

QString TIniFile::ReadProblem() const { return Doc->ReadProblem(); }

QList<TIniRawLine> TIniFile::SectionLines(const QString &section) const {
  QList<TIniRawLine> lines;
  for (const TIniLine &line : Doc->SectionBody(section))
    lines.append(
        {line.Raw, line.Kind == TIniLine::Key ? line.Name : QString(), line.Raw.trimmed().isEmpty()});
  return lines;
}

QString TIniFile::SectionAfter(const QString &section) const { return Doc->SectionAfter(section); }

void TIniFile::InsertLines(const QString &section, const QList<QByteArray> &lines) {
  Doc->InsertLines(section, lines);
}

TIniReadHold::TIniReadHold(const QString &path) : Doc(AcquireDocument(path)) { Doc->BeginHold(); }

TIniReadHold::~TIniReadHold() { Doc->EndHold(); }

TIniTransaction::TIniTransaction(const QString &path)
    : Path(path), Doc(AcquireDocument(path)), ExceptionsAtStart(std::uncaught_exceptions()) {
  Doc->BeginTransaction();
}

// A transaction left without Commit() by plain forgetfulness still writes what
// it holds; a failure to do so is dropped here because a destructor must not throw. The document then again
// holds what the file holds.
TIniTransaction::~TIniTransaction() {
  if (Done) return;
  // Left by an exception: half the writes of a save must not reach the disk.
  if (std::uncaught_exceptions() > ExceptionsAtStart) {
    Done = true;
    Doc->AbandonTransaction();
    return;
  }
  try {
    Commit();
  } catch (...) {
  }
}

void TIniTransaction::Commit() {
  if (Done) return;
  Done = true;
  Doc->EndTransaction();
}
