#pragma once
// What the fuzz targets share: a Qt application where a target needs one, a
// scratch folder for the files a run writes, and the way a broken promise is
// reported (a message, then a trap that libFuzzer records as a crash).

#include <QByteArray>
#include <QDir>
#include <QGuiApplication>
#include <QString>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace fuzz {

// A QGuiApplication on the offscreen platform, made once, for code that asks
// the application (its palette) or loads Qt's image plugins. Qt gets argument
// lists of its own: libFuzzer still has to read its flags from the real ones.
inline void StartGuiApplication() {
  static int argc = 1;
  static char name[] = "fuzz";
  static char *argv[] = {name, nullptr};
  if (QCoreApplication::instance()) return;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  new QGuiApplication(argc, argv); // lives until the process ends
}

// A folder of this process's own under the temporary folder ($TMPDIR), removed
// when the fuzzer ends normally.
inline const QDir &ScratchFolder() {
  static QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/orvo-fuzz-XXXXXX"));
  static const QDir dir(folder.path());
  if (!folder.isValid()) {
    std::fprintf(stderr, "cannot make a scratch folder in %s\n", qUtf8Printable(QDir::tempPath()));
    std::abort();
  }
  return dir;
}

inline QByteArray Bytes(const uint8_t *data, size_t size) {
  return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

// Texts in a message: escaped, so blanks, line breaks and odd characters show.
inline QByteArray Shown(const QString &text) {
  QByteArray shown;
  for (const QChar c : text) {
    if (c.unicode() >= 0x20 && c.unicode() < 0x7F && c != u'\\')
      shown += char(c.unicode());
    else
      shown += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0')).toLatin1();
  }
  return '"' + shown + '"';
}

[[noreturn]] inline void Finding(const QString &what) {
  std::fprintf(stderr, "\n==== FINDING: %s\n", qUtf8Printable(what));
  std::fflush(stderr);
  __builtin_trap();
}

} // namespace fuzz
