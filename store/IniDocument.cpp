#include "store/IniDocument.h"

#include "store/IniEncoding.h"
#include "store/IniError.h"
#include "store/IniReplace.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <algorithm>
#include <iterator>

namespace {

constexpr qsizetype MaxValueChars = 2047;
// A settings file is a few kilobytes; refusing anything far larger bounds the
// time and memory a stray path can cost.
constexpr qint64 MaxFileSize = qint64(64) << 20;
const QByteArray Utf8Bom("\xEF\xBB\xBF");

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

void SetName(TIniLine &line, qsizetype begin, qsizetype end) {
  line.Name = DecodeIniText(line.Raw.constData() + begin, end - begin, line.EightBit).trimmed();
  line.Folded = line.Name.toCaseFolded();
}

TIniLine ParseLine(QByteArray raw) {
  TIniLine line;
  line.Raw = std::move(raw);
  const QByteArray &r = line.Raw;
  line.EightBit = !IsValidUtf8(r);
  qsizetype begin = 0, end = r.size();
  while (begin < end && IsBlank(r[begin]))
    ++begin;
  while (end > begin && IsBlank(r[end - 1]))
    --end;
  if (begin == end || r[begin] == ';' || r[begin] == '#') return line;
  if (r[begin] == '[') {
    const qsizetype close = r.lastIndexOf(']', end - 1);
    if (close < begin) return line;
    SetName(line, begin + 1, close);
    line.Kind = TIniLine::Section;
    return line;
  }
  const qsizetype equals = r.indexOf('=', begin);
  if (equals < 0 || equals >= end) return line;
  SetName(line, begin, equals);
  if (line.Name.isEmpty()) return line;
  line.Kind = TIniLine::Key;
  line.ValueStart = equals + 1;
  while (line.ValueStart < end && IsBlank(r[line.ValueStart]))
    ++line.ValueStart;
  line.ValueEnd = end;
  return line;
}

QString Folded(const QString &name) { return name.trimmed().toCaseFolded(); }

} // namespace

// --- reading -----------------------------------------------------------------

void TIniDocument::Refresh() {
  if (Pending) return; // the open transaction's writes win over outside edits
  if (Holds > 0 && HoldChecked) return;
  if (!Loaded || !(StatPath(FilePath) == Stamp)) Load();
  HoldChecked = Holds > 0;
}

void TIniDocument::EndHold() {
  if (Holds > 0 && --Holds == 0) HoldChecked = false;
}

void TIniDocument::Load() {
  Loaded = true;
  Pending = false;
  Lines.clear();
  SectionsMoved();
  Bom = false;
  FileEol = "\n";
  PreferEightBit = false;
  QByteArray data;
  LoadError = ReadFile(data);
  if (LoadError.isEmpty()) Parse(data);
}

// Sets Stamp to the version read. Returns why an existing file could not be read.
QString TIniDocument::ReadFile(QByteArray &data) {
  Stamp = StatPath(FilePath);
  if (Stamp.Kind == TFileStamp::Missing) return {}; // no file yet
  if (Stamp.Kind == TFileStamp::Unreadable) return SystemErrorText(Stamp.Error);
  QFile file;
  if (const QString error = OpenForReading(FilePath, file, Stamp); !error.isEmpty()) return error;
  if (Stamp.Kind == TFileStamp::Unreadable) return SystemErrorText(Stamp.Error);
  if (Stamp.Kind == TFileStamp::Directory) return QStringLiteral("it is a directory");
  if (Stamp.Kind != TFileStamp::Regular) return QStringLiteral("it is not a regular file");
  if (Stamp.Size > MaxFileSize) return QStringLiteral("it is larger than 64 MB");
  // As much as the file held when it was looked at (asking for the limit
  // would reserve 64 MB for every read), then whatever it has grown by since.
  data = file.read(std::min<qint64>(Stamp.Size, MaxFileSize) + 1);
  if (data.size() > Stamp.Size && data.size() <= MaxFileSize)
    data += file.read(MaxFileSize + 1 - data.size());
  if (file.error() != QFileDevice::NoError) return file.errorString();
  if (data.size() > MaxFileSize) return QStringLiteral("it is larger than 64 MB");
  return {};
}

void TIniDocument::Parse(const QByteArray &data) {
  Bom = data.startsWith(Utf8Bom);
  bool eolSeen = false;
  qsizetype pos = Bom ? Utf8Bom.size() : 0;
  while (pos < data.size()) {
    const qsizetype newline = data.indexOf('\n', pos);
    qsizetype end = newline < 0 ? data.size() : newline;
    QByteArray eol;
    if (newline >= 0) {
      eol = end > pos && data[end - 1] == '\r' ? "\r\n" : "\n";
      end -= eol.size() - 1;
    }
    TIniLine line = ParseLine(data.mid(pos, end - pos));
    line.Eol = eol;
    if (!eolSeen && !eol.isEmpty()) {
      FileEol = eol;
      eolSeen = true;
    }
    PreferEightBit = PreferEightBit || line.EightBit;
    Lines.push_back(std::move(line));
    pos = newline < 0 ? data.size() : newline + 1;
  }
}

void TIniDocument::IndexSections() const {
  SectionIndex.clear();
  size_t header = Lines.size();
  auto close = [&](size_t end) {
    if (header < Lines.size() && !SectionIndex.contains(Lines[header].Folded))
      SectionIndex.insert(Lines[header].Folded, TRange{header, end});
  };
  for (size_t i = 0; i < Lines.size(); ++i) {
    if (Lines[i].Kind != TIniLine::Section) continue;
    close(i);
    header = i;
  }
  close(Lines.size());
  IndexValid = true;
}

std::optional<TIniDocument::TRange> TIniDocument::FindSection(const QString &folded) const {
  if (!IndexValid) IndexSections();
  const auto found = SectionIndex.constFind(folded);
  if (found == SectionIndex.constEnd()) return std::nullopt;
  return *found;
}

std::optional<size_t> TIniDocument::FindKey(TRange range, const QString &folded) const {
  for (size_t i = range.first + 1; i < range.second; ++i)
    if (Lines[i].Kind == TIniLine::Key && Lines[i].Folded == folded) return i;
  return std::nullopt;
}

std::optional<QString> TIniDocument::Value(const QString &section, const QString &key) {
  Refresh();
  const auto range = FindSection(Folded(section));
  const auto index = range ? FindKey(*range, Folded(key)) : std::nullopt;
  if (!index) return std::nullopt;
  const TIniLine &line = Lines[*index];
  // Decode no more than the characters returned can take (at most 3 bytes per
  // UTF-16 unit), so a huge value costs no more to read than a short one.
  const qsizetype size = std::min(line.ValueEnd - line.ValueStart, MaxValueChars * 3 + 3);
  QString value = DecodeIniText(line.Raw.constData() + line.ValueStart, size, line.EightBit);
  if (value.size() > MaxValueChars)
    value.truncate(value[MaxValueChars - 1].isHighSurrogate() ? MaxValueChars - 1 : MaxValueChars);
  return value;
}

QStringList TIniDocument::Keys(const QString &section) {
  Refresh();
  QStringList names, folded;
  if (const auto range = FindSection(Folded(section))) {
    for (size_t i = range->first + 1; i < range->second; ++i) {
      if (Lines[i].Kind != TIniLine::Key || folded.contains(Lines[i].Folded)) continue;
      names.append(Lines[i].Name);
      folded.append(Lines[i].Folded);
    }
  }
  return names;
}

QStringList TIniDocument::Sections() {
  Refresh();
  QStringList names;
  QSet<QString> folded;
  for (const TIniLine &line : Lines) {
    if (line.Kind != TIniLine::Section || folded.contains(line.Folded)) continue;
    names.append(line.Name);
    folded.insert(line.Folded);
  }
  return names;
}

std::vector<TIniLine> TIniDocument::SectionBody(const QString &section) {
  Refresh();
  const auto range = FindSection(Folded(section));
  if (!range) return {};
  return std::vector<TIniLine>(Lines.begin() + qsizetype(range->first) + 1,
                               Lines.begin() + qsizetype(range->second));
}

QString TIniDocument::SectionAfter(const QString &section) {
  Refresh();
  const auto range = FindSection(Folded(section));
  return range && range->second < Lines.size() ? Lines[range->second].Name : QString();
}

QString TIniDocument::ReadProblem() {
  Refresh();
  return LoadError;
}

// --- writing -----------------------------------------------------------------

namespace {

bool IsLineBreak(QChar c) { return c == u'\r' || c == u'\n'; }

// Names that would read back as something else (a comment, a section, another
// key) or split the line are refused rather than written.
bool IsValidKey(const QString &key) {
  return !key.isEmpty() && !key.startsWith(u'[') && !key.startsWith(u';') && !key.startsWith(u'#') &&
         !key.contains(u'=') && std::none_of(key.begin(), key.end(), IsLineBreak);
}

bool IsValidSection(const QString &section) {
  return !section.isEmpty() && std::none_of(section.begin(), section.end(), IsLineBreak);
}

} // namespace

void TIniDocument::Fail(const QString &reason) const {
  throw EIniFileError(QStringLiteral("Unable to write to %1: %2")
                          .arg(QDir::toNativeSeparators(FilePath), reason)
                          .toStdString());
}

// Applies change (which tells whether it changed anything) and saves, or leaves
// the save to the end of the open transaction.
template <typename F> void TIniDocument::Modify(F change) {
  Refresh();
  if (!LoadError.isEmpty())
    Fail(QStringLiteral("the existing file could not be read, so it is left as it is (%1)").arg(LoadError));
  if (!change()) return;
  if (Depth > 0)
    Pending = true;
  else
    Save();
}

void TIniDocument::Save() {
  Pending = false;
  const QString error = ReplaceWholeFile(FilePath, Serialize());
  if (!error.isEmpty()) {
    Load(); // back to what the file holds
    Fail(error);
  }
  Stamp = StatPath(FilePath);
}

void TIniDocument::EndTransaction() {
  if (Depth > 0) --Depth;
  if (Depth == 0 && Pending) Save();
}

void TIniDocument::AbandonTransaction() {
  if (Depth > 0) --Depth;
  if (Depth == 0 && Pending) Load();
}

TIniLine TIniDocument::MakeLine(const QString &text) const {
  TIniLine line = ParseLine(EncodeIniText(text, PreferEightBit));
  line.Eol = FileEol;
  return line;
}

QByteArray TIniDocument::Serialize() const {
  qsizetype size = Utf8Bom.size();
  for (const TIniLine &line : Lines)
    size += line.Raw.size() + FileEol.size();
  QByteArray data;
  data.reserve(size);
  if (Bom) data += Utf8Bom;
  for (size_t i = 0; i < Lines.size(); ++i) {
    data += Lines[i].Raw;
    // A last line without a break gets one when lines follow it.
    data += !Lines[i].Eol.isEmpty() || i + 1 == Lines.size() ? Lines[i].Eol : FileEol;
  }
  return data;
}

// A new key goes after the section's last key (blank lines and comments that
// lead to the next section stay where they are).
size_t TIniDocument::InsertPoint(TRange range) const {
  size_t after = range.first;
  for (size_t i = range.first + 1; i < range.second; ++i)
    if (Lines[i].Kind == TIniLine::Key) after = i;
  return after + 1;
}

void TIniDocument::Write(const QString &section, const QString &key, const QString &value) {
  const QString sectionName = section.trimmed(), keyName = key.trimmed();
  if (!IsValidSection(sectionName)) Fail(QStringLiteral("invalid section name \"%1\"").arg(section));
  if (!IsValidKey(keyName)) Fail(QStringLiteral("invalid key name \"%1\"").arg(key));
  // A line break would end the line early and turn the rest into lines of its own.
  QString text = value;
  std::replace_if(text.begin(), text.end(), IsLineBreak, u' ');
  Modify([&] {
    const auto range = FindSection(sectionName.toCaseFolded());
    if (!range) {
      // Appended: nothing before it moves, so the index only gains the section.
      SectionIndex.insert(sectionName.toCaseFolded(), TRange{Lines.size(), Lines.size() + 2});
      Lines.push_back(MakeLine(u'[' + sectionName + u']'));
      Lines.push_back(MakeLine(keyName + u'=' + text));
      return true;
    }
    if (const auto index = FindKey(*range, keyName.toCaseFolded())) {
      // Replaced in place: the key keeps its spelling and the line its break.
      TIniLine &old = Lines[*index];
      const QString prefix = DecodeIniText(old.Raw.constData(), old.ValueStart, old.EightBit);
      TIniLine line = MakeLine(prefix + text);
      line.Eol = old.Eol;
      if (line.Raw == old.Raw) return false;
      old = std::move(line);
      return true;
    }
    Lines.insert(Lines.begin() + InsertPoint(*range), MakeLine(keyName + u'=' + text));
    // Lines after the insertion moved; in the last section only its own end did.
    if (range->second + 1 == Lines.size())
      SectionIndex[sectionName.toCaseFolded()].second += 1;
    else
      SectionsMoved();
    return true;
  });
}

void TIniDocument::EraseSection(const QString &section) {
  const QString folded = Folded(section);
  // Every section of the name goes, so no later duplicate takes its place.
  EraseSections([&](const TIniLine &header) { return header.Folded == folded; });
}

void TIniDocument::EraseSections(const std::function<bool(const TIniLine &header)> &which) {
  Modify([&] {
    std::vector<TIniLine> kept;
    kept.reserve(Lines.size());
    bool inside = false;
    std::vector<TIniLine> trailing; // the erased section's last run of comments and blanks
    for (TIniLine &line : Lines) {
      if (line.Kind == TIniLine::Section) {
        inside = which(line);
        if (!inside) std::move(trailing.begin(), trailing.end(), std::back_inserter(kept));
        trailing.clear();
      }
      if (!inside)
        kept.push_back(std::move(line));
      else if (line.Kind == TIniLine::Other)
        trailing.push_back(line);
      else
        trailing.clear();
    }
    const bool changed = kept.size() != Lines.size();
    Lines = std::move(kept);
    SectionsMoved();
    return changed;
  });
}

void TIniDocument::InsertLines(const QString &section, const QList<QByteArray> &raw) {
  if (raw.isEmpty()) return;
  const QString sectionName = section.trimmed();
  if (!IsValidSection(sectionName)) Fail(QStringLiteral("invalid section name \"%1\"").arg(section));
  Modify([&] {
    std::vector<TIniLine> lines;
    for (const QByteArray &bytes : raw) {
      lines.push_back(ParseLine(bytes));
      lines.back().Eol = FileEol;
    }
    const auto range = FindSection(Folded(sectionName));
    if (!range) {
      // A new section at the end, as a write of a key would make it.
      SectionIndex.insert(Folded(sectionName), TRange{Lines.size(), Lines.size() + 1 + lines.size()});
      Lines.push_back(MakeLine(u'[' + sectionName + u']'));
      Lines.insert(Lines.end(), lines.begin(), lines.end());
      return true;
    }
    const size_t at = InsertPoint(*range);
    Lines.insert(Lines.begin() + qsizetype(at), lines.begin(), lines.end());
    if (range->second + lines.size() == Lines.size())
      SectionIndex[Folded(section)].second += lines.size();
    else
      SectionsMoved();
    return true;
  });
}

void TIniDocument::DeleteKey(const QString &section, const QString &key) {
  const QString sectionFolded = Folded(section), keyFolded = Folded(key);
  Modify([&] {
    const auto range = FindSection(sectionFolded);
    if (!range) return false;
    const auto first = Lines.begin() + range->first + 1, last = Lines.begin() + range->second;
    const auto kept = std::remove_if(first, last, [&](const TIniLine &line) {
      return line.Kind == TIniLine::Key && line.Folded == keyFolded;
    });
    if (kept == last) return false;
    Lines.erase(kept, last);
    SectionsMoved();
    return true;
  });
}
