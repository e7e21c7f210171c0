// The INI layer on any bytes as a settings file: every section and key of it
// is read, then one value derived from the input is written into it, and a
// fresh reader of a copy of the written file must find exactly that value and
// everything else as it was.

#include "store/IniFile.h"
#include "tests/fuzz/FuzzSupport.h"
#include "util/TextNumbers.h"

#include <QFile>
#include <QList>
#include <algorithm>

namespace {

using fuzz::Finding;
using fuzz::Shown;

constexpr qsizetype MaxValueChars = 2047;
constexpr int NoNumber = -123456789; // ReadInteger's default: no key reads as it by chance

struct TKeyValue {
  QString Key;
  QString Text;
  int Number = 0;
  bool operator==(const TKeyValue &) const = default;
};

struct TSection {
  QString Name;
  QList<TKeyValue> Keys;
  bool operator==(const TSection &) const = default;
};

using TContents = QList<TSection>;

struct TWrite {
  QString Section, Key, Value;
};

// Every section and key as a reader of the file sees them.
TContents ReadAll(const TIniFile &ini) {
  TContents contents;
  for (const QString &section : ini.ReadSections()) {
    TSection read{section, {}};
    for (const QString &key : ini.ReadSection(section))
      read.Keys.append(
          {key, ini.ReadString(section, key, QString()), ini.ReadInteger(section, key, NoNumber)});
    contents.append(read);
  }
  return contents;
}

// The run's files: fresh names every run, so no document an earlier run left
// in memory can answer for this run's file.
struct TRunFiles {
  QString Original, Copy;

  TRunFiles() {
    static quint64 run = 0;
    ++run;
    Original = fuzz::ScratchFolder().filePath(QStringLiteral("run-%1.ini").arg(run));
    Copy = fuzz::ScratchFolder().filePath(QStringLiteral("copy-%1.ini").arg(run));
  }
  ~TRunFiles() {
    QFile::remove(Original);
    QFile::remove(Copy);
  }
};

void WriteFile(const QString &path, const QByteArray &bytes) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
    Finding(QStringLiteral("cannot write the input to %1").arg(path));
}

QByteArray FileBytes(const QString &path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) Finding(QStringLiteral("cannot read back %1").arg(path));
  return file.readAll();
}

// The byte `count` places before the input's last one; 0 when there is none.
quint8 ByteFromEnd(const QByteArray &input, qsizetype count) {
  return count < input.size() ? quint8(input[input.size() - 1 - count]) : 0;
}

// Input bytes from offset as text: UTF-8 (bad sequences replaced) or Latin-1.
QString TextAt(const QByteArray &input, qsizetype offset, qsizetype length, bool latin1) {
  const QByteArray bytes = input.mid(offset, length);
  return latin1 ? QString::fromLatin1(bytes) : QString::fromUtf8(bytes);
}

// A name taken from the input, up to its first line break; the refusals of
// names such as "" or "a=b" are still met often enough.
QString NameAt(const QByteArray &input, qsizetype offset) {
  const QString text = TextAt(input, offset, 24, offset % 2 == 1);
  const auto lineBreak =
      std::find_if(text.begin(), text.end(), [](QChar c) { return c == u'\r' || c == u'\n'; });
  return text.left(lineBreak - text.begin());
}

// The last two bytes choose: an existing section and key (most of the time)
// or a new name from the input; and where the value starts in the input.
TWrite ChooseWrite(const QByteArray &input, const TContents &contents) {
  const quint8 a = ByteFromEnd(input, 0), b = ByteFromEnd(input, 1);
  const qsizetype size = std::max<qsizetype>(input.size(), 1);
  TWrite write;
  const TSection *section = nullptr;
  if (!contents.isEmpty() && a % 4 != 0) section = &contents[(a / 4) % contents.size()];
  write.Section = section ? section->Name : NameAt(input, (a * 7) % size);
  if (section && !section->Keys.isEmpty() && b % 4 != 0)
    write.Key = section->Keys[(b / 4) % section->Keys.size()].Key;
  else
    write.Key = NameAt(input, (b * 13) % size);
  write.Value = TextAt(input, (a * 31 + b) % size, -1, b % 2 == 1);
  return write;
}

bool IsFormatBlank(QChar c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\v' || c == u'\f'; }

bool Quoted(const QString &value) {
  return value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
         value.back() == value.front();
}

// The value as the file holds it once written and read: line breaks become
// blanks, a value in quotes gets one more pair, the format's blanks around it
// go and at most 2047 UTF-16 units are kept (2046 where the 2047th would split
// a surrogate pair). ReadInteger reads this text; ReadString drops one pair of
// enclosing quotes more.
QString StoredValue(const QString &value) {
  QString text = value;
  for (QChar &c : text)
    if (c == u'\r' || c == u'\n') c = u' ';
  if (Quoted(text)) text = u'"' + text + u'"';
  qsizetype begin = 0, end = text.size();
  while (begin < end && IsFormatBlank(text[begin]))
    ++begin;
  while (end > begin && IsFormatBlank(text[end - 1]))
    --end;
  text = text.mid(begin, end - begin);
  if (text.size() > MaxValueChars)
    text.truncate(text[MaxValueChars - 1].isHighSurrogate() ? MaxValueChars - 1 : MaxValueChars);
  return text;
}

TKeyValue ExpectedKey(const QString &key, const QString &value) {
  const QString stored = StoredValue(value);
  return {key, Quoted(stored) ? stored.mid(1, stored.size() - 2) : stored,
          TryTextToInt(stored).value_or(NoNumber)};
}

qsizetype IndexOfName(const QStringList &names, const QString &name) {
  for (qsizetype i = 0; i < names.size(); ++i)
    if (names[i].toCaseFolded() == name.trimmed().toCaseFolded()) return i;
  return -1;
}

QStringList SectionNames(const TContents &contents) {
  QStringList names;
  for (const TSection &section : contents)
    names.append(section.Name);
  return names;
}

QStringList KeyNames(const TSection &section) {
  QStringList names;
  for (const TKeyValue &key : section.Keys)
    names.append(key.Key);
  return names;
}

// The file after the write, as the documented rules have it: an existing key
// keeps its spelling and place, a new key follows its section's last key, a
// new section comes last; nothing else changes.
TContents ExpectedAfter(TContents contents, const TWrite &write) {
  qsizetype s = IndexOfName(SectionNames(contents), write.Section);
  if (s < 0) {
    contents.append({write.Section.trimmed(), {}});
    s = contents.size() - 1;
  }
  TSection &section = contents[s];
  const qsizetype k = IndexOfName(KeyNames(section), write.Key);
  if (k < 0)
    section.Keys.append(ExpectedKey(write.Key.trimmed(), write.Value));
  else
    section.Keys[k] = ExpectedKey(section.Keys[k].Key, write.Value);
  return contents;
}

QString Describe(const TContents &contents) {
  QString text;
  for (const TSection &section : contents) {
    text += QStringLiteral("\n  [%1]").arg(QString::fromUtf8(Shown(section.Name)));
    for (const TKeyValue &key : section.Keys)
      text += QStringLiteral("\n    %1 = %2 (%3)")
                  .arg(QString::fromUtf8(Shown(key.Key)), QString::fromUtf8(Shown(key.Text)))
                  .arg(key.Number);
  }
  return text;
}

void CheckContents(const TContents &read, const TContents &expected, const TWrite &write,
                   const QString &who) {
  if (read == expected) return;
  Finding(QStringLiteral("%1 differs after writing [%2] %3 = %4\nexpected:%5\nread:%6")
              .arg(who, QString::fromUtf8(Shown(write.Section)), QString::fromUtf8(Shown(write.Key)),
                   QString::fromUtf8(Shown(write.Value)), Describe(expected), Describe(read)));
}

// Writes; false when TIniFile refuses, which must leave the file untouched.
bool TryWrite(TIniFile &ini, const TWrite &write, const QByteArray &input) {
  try {
    ini.WriteString(write.Section, write.Key, write.Value);
    return true;
  } catch (const EIniFileError &) {
    if (FileBytes(ini.FileName()) != input) Finding(QStringLiteral("a refused write changed the file"));
    return false;
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const QByteArray input = fuzz::Bytes(data, size);
  const TRunFiles files;
  WriteFile(files.Original, input);
  TIniFile ini(files.Original);
  const TContents before = ReadAll(ini);
  const TWrite write = ChooseWrite(input, before);
  if (!TryWrite(ini, write, input)) return 0;

  const TContents expected = ExpectedAfter(before, write);
  CheckContents(ReadAll(ini), expected, write, QStringLiteral("the writer's own document"));
  if (!QFile::copy(files.Original, files.Copy)) Finding(QStringLiteral("cannot copy the written file"));
  CheckContents(ReadAll(TIniFile(files.Copy)), expected, write, QStringLiteral("a fresh reader of a copy"));
  return 0;
}
