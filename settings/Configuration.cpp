#include "settings/Configuration.h"

#include "store/FileStamp.h"
#include "store/IniFile.h"
#include "widgets/ServerAccess.h"
#include "widgets/kinds/KindTable.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <cstdio>

namespace {

QString CurrentIniPath;
// The settings file as it was when the widgets were last loaded or saved.
TFileStamp LoadedStamp;
const QImage *WidgetScreen = nullptr;

const QString SettingsSection = QStringLiteral("Settings");
const QString TypeKey = QStringLiteral("Typ");
const QString DesignSizeKey = QStringLiteral("DesignSize");
const QString PixelShiftKey = QStringLiteral("PixelShift");
const QString NightFromKey = QStringLiteral("NightFrom");
const QString NightToKey = QStringLiteral("NightTo");
const QString NightBrightnessKey = QStringLiteral("NightBrightness");
const QString ScreenVarKey = QStringLiteral("ScreenVar");
const QString BrightnessVarKey = QStringLiteral("BrightnessVar");
constexpr int DefaultNightBrightness = 30;

QString WidgetSection(int n) { return QStringLiteral("Widget%1").arg(n, 2, 10, QLatin1Char('0')); }

// The names WidgetSection() produces, for any n >= 1.
bool IsWidgetSection(const QString &name) {
  static const QRegularExpression pattern(QStringLiteral("^Widget(0[1-9]|[1-9][0-9]+)$"),
                                          QRegularExpression::CaseInsensitiveOption);
  return pattern.match(name).hasMatch();
}

void ReportToStandardError(const QString &message) {
  std::fprintf(stderr, "orvotron-screensaver: %s\n", qPrintable(message));
}

QString ReadSetting(const TIniFile &ini, const QString &key) { return ini.ReadString(SettingsSection, key, QString()); }

// A value that reads as nothing (absent, or written in a way not understood)
// counts as the default.
void ReadScreenCare(const TIniFile &ini) {
  Settings.PixelShift = ParsePixelShift(ReadSetting(ini, PixelShiftKey)).value_or(0);
  Settings.NightFrom = ParseClockTime(ReadSetting(ini, NightFromKey));
  Settings.NightTo = ParseClockTime(ReadSetting(ini, NightToKey));
  Settings.NightBrightness = ParsePercent(ReadSetting(ini, NightBrightnessKey)).value_or(DefaultNightBrightness);
  Settings.ScreenVar = ParseVarId(ReadSetting(ini, ScreenVarKey)).value_or(0);
  Settings.BrightnessVar = ParseVarId(ReadSetting(ini, BrightnessVarKey)).value_or(0);
}

void ReadServerSettings(const TIniFile &ini) {
  Settings.Server =
      ini.ReadString(SettingsSection, QStringLiteral("Server"), QStringLiteral("127.0.0.1")).toLocal8Bit();
  Settings.Port = ini.ReadInteger(SettingsSection, QStringLiteral("Port"), 3773);
  Settings.BGImage = ini.ReadString(SettingsSection, QStringLiteral("BGImage"), QString());
  Settings.DesignSize = ParseDesignSize(ini.ReadString(SettingsSection, DesignSizeKey, QString()));
  ReadScreenCare(ini);
  Layout = FitLayout(WidgetScreen ? WidgetScreen->size() : QSize(), LayoutDesignSize());
}

// What the program does not read in a widget's section: comments, lines it
// cannot make sense of and keys that are no property of the kind; for the
// placeholder of a section not shown, every line but the blank ones, keys
// included, so it goes back byte for byte (a value read and written again
// would lose its quotes, its padding and all past a read's length). Lines
// at the end that lead to a section which is no widget's belong to that
// section.
QList<QByteArray> UnreadLines(const TIniFile &ini, const QString &section, const TWidget &w) {
  QList<TIniRawLine> lines = ini.SectionLines(section);
  const QString next = ini.SectionAfter(section);
  if (!next.isEmpty() && !IsWidgetSection(next))
    while (!lines.isEmpty() && lines.last().Key.isEmpty())
      lines.removeLast();
  QSet<QString> read{TypeKey.toCaseFolded()};
  for (const QString &name : w.PublishedPropertyNames())
    read.insert(name.toCaseFolded());
  const bool placeholder = qobject_cast<const TErrorWidget *>(&w) != nullptr;
  QList<QByteArray> kept;
  for (const TIniRawLine &line : lines) {
    const bool unread =
        line.Key.isEmpty() ? !line.Blank : placeholder || !read.contains(line.Key.toCaseFolded());
    if (unread) kept.append(line.Bytes);
  }
  return kept;
}

// The kind a type name stands for, compared upper-cased in the kind table's
// order; nullptr for a name of no kind.
const TKind *FindKind(const QString &typeName) {
  const QString upper = typeName.toUpper();
  for (const TKind &kind : KindTable())
    if (kind.TypeName.toUpper() == upper) return &kind;
  return nullptr;
}

// A section loaded as a placeholder that draws nothing and writes back
// every key it had, as it was.
std::unique_ptr<TWidget> LoadPlaceholder(const TIniFile &ini, const QString &section) {
  auto placeholder = std::make_unique<TErrorWidget>(QString::fromLocal8Bit(Settings.Server), Settings.Port);
  placeholder->KeptLines = UnreadLines(ini, section, *placeholder);
  return placeholder;
}

// What the widgets of one file may hold together. Each widget keeps a
// surface, and some (a seconds clock) draw it anew every second: a file of
// thousands of them would take gigabytes and never show a frame. Widgets
// past the bound, in file order, are left out.
class TWidgetBudget {
public:
  explicit TWidgetBudget(QSize screen)
      : MaxPixels(qint64(MaxWidgetScreens) * screen.width() * screen.height()) {}
  bool Full() const { return Widgets >= MaxWidgets || Pixels >= MaxPixels; }
  void Take(const TWidget &w) {
    ++Widgets;
    Pixels += qint64(w.Surface.width()) * w.Surface.height();
  }

private:
  const qint64 MaxPixels;
  int Widgets = 0;
  qint64 Pixels = 0;
};

std::unique_ptr<TWidget> LoadWidget(const TIniFile &ini, const QString &section) {
  auto widget = CreateWidget(ini.ReadString(section, TypeKey, QStringLiteral("Error")));
  widget->KeptLines = UnreadLines(ini, section, *widget);
  widget->LoadProperties(ini.FileName(), section);
  RunGuarded(*widget, [&] { widget->Refresh(); });
  return widget;
}

// A value longer than a read returns reads back cut short; writing that back
// would destroy the rest, so a key that already reads as the value is left alone.
void WriteIfChanged(TIniFile &ini, const QString &key, const QString &value) {
  const QString unset = QStringLiteral("\x01unset");
  if (ini.ReadString(SettingsSection, key, unset) != value) ini.WriteString(SettingsSection, key, value);
}

// A file whose design size reads as none (absent, or written in a way not
// understood) keeps its line as it is while the setting stays none.
void WriteDesignSize(TIniFile &ini) {
  if (ParseDesignSize(ini.ReadString(SettingsSection, DesignSizeKey, QString())) == Settings.DesignSize)
    return;
  if (Settings.DesignSize.isEmpty())
    ini.DeleteKey(SettingsSection, DesignSizeKey);
  else
    ini.WriteString(SettingsSection, DesignSizeKey, DesignSizeText(Settings.DesignSize));
}

// Like the design size: a key whose line reads as the setting stays as it is
// (also a line not understood, while the setting is the default); a setting
// back at its default removes the key.
template <typename T, typename Parse>
void WriteCareKey(TIniFile &ini, const QString &key, const T &value, const T &absent, Parse parse, const QString &text) {
  if (parse(ReadSetting(ini, key)) == value) return;
  if (value == absent)
    ini.DeleteKey(SettingsSection, key);
  else
    ini.WriteString(SettingsSection, key, text);
}

void WriteScreenCare(TIniFile &ini) {
  const auto shift = [](const QString &text) { return ParsePixelShift(text).value_or(0); };
  const auto percent = [](const QString &text) { return ParsePercent(text).value_or(DefaultNightBrightness); };
  WriteCareKey(ini, PixelShiftKey, Settings.PixelShift, 0, shift, QString::number(Settings.PixelShift));
  WriteCareKey(ini, NightFromKey, Settings.NightFrom, QTime(), ParseClockTime, ClockTimeText(Settings.NightFrom));
  WriteCareKey(ini, NightToKey, Settings.NightTo, QTime(), ParseClockTime, ClockTimeText(Settings.NightTo));
  WriteCareKey(ini, NightBrightnessKey, Settings.NightBrightness, DefaultNightBrightness, percent,
               QString::number(Settings.NightBrightness));
  const auto varId = [](const QString &text) { return ParseVarId(text).value_or(0); };
  WriteCareKey(ini, ScreenVarKey, Settings.ScreenVar, 0, varId, QString::number(Settings.ScreenVar));
  WriteCareKey(ini, BrightnessVarKey, Settings.BrightnessVar, 0, varId, QString::number(Settings.BrightnessVar));
}

void SaveWidget(TIniFile &ini, const QString &section, const TWidget &w) {
  if (!qobject_cast<const TErrorWidget *>(&w)) {
    ini.WriteString(section, TypeKey, w.TypeName);
    w.SaveProperties(ini.FileName(), section);
  }
  ini.InsertLines(section, w.KeptLines);
}

} // namespace

std::function<void(const QString &)> ReportSettingsError = ReportToStandardError;

QString UnreadableSettingsMessage(const QString &path, const QString &reason) {
  return QStringLiteral(
             "The settings file %1 cannot be read: %2. The dashboard starts empty, and the file is left "
             "as it is.")
      .arg(QDir::toNativeSeparators(path), reason);
}

// The names are listed once each, a few of them, each cut short: the box
// stays readable whatever the file holds.
QString UnknownKindsMessage(const QStringList &typeNames) {
  constexpr int MaxNames = 10, MaxNameLength = 40;
  QStringList names;
  for (const QString &name : typeNames) {
    const QString shown = name.size() > MaxNameLength ? name.left(MaxNameLength) + QChar(0x2026) : name;
    if (!names.contains(shown)) names.append(shown);
  }
  const qsizetype more = names.size() - MaxNames;
  if (more > 0) names = names.mid(0, MaxNames);
  QString list = u'"' + names.join(QStringLiteral("\", \"")) + u'"';
  if (more > 0) list += QStringLiteral(" and %1 more").arg(more);
  const QString widgets =
      typeNames.size() == 1 ? QStringLiteral("1 widget") : QStringLiteral("%1 widgets").arg(typeNames.size());
  return QStringLiteral("%1\n%2 of an unknown kind (%3) will not be shown; the settings file keeps them.")
      .arg(UnknownKindMessage, widgets, list);
}

QString PictureLeftOutMessage(const TWidget &w) {
  return QStringLiteral("The picture of the widget \"%1\" (%2) is not shown, nor that of any other widget whose "
                        "picture would pass the bound: together the widgets of a dashboard may hold pictures of at "
                        "most %3 screens.")
      .arg(w.Name, w.TypeName)
      .arg(MaxWidgetScreens);
}

QString LeftOutMessage(int count) {
  return QStringLiteral("%1 of the file's widgets will not be shown: together the widgets of a dashboard may "
                        "hold at most %2 widgets or pictures of %3 screens. The settings file keeps them.")
      .arg(count == 1 ? QStringLiteral("1") : QString::number(count))
      .arg(MaxWidgets)
      .arg(MaxWidgetScreens);
}

TErrorWidget::TErrorWidget(const QString &host, int port) : TWidget(QStringLiteral("Error"), host, port) {}

// Whether a file can be made in folder, found by making one: on Windows a
// folder's read-only flag says nothing about whether we may write there
// (System32 is writable for administrators only), and on POSIX this also
// answers for a folder on a read-only mount.
namespace {
bool CanCreateFileIn(const QString &folder) {
  QTemporaryFile probe(folder + QStringLiteral("/.orvotron-probe-XXXXXX"));
  return probe.open();
}
} // namespace

// Beside the program; where that folder cannot be written, the user's own
// configuration folder: $XDG_CONFIG_HOME (~/.config) on Linux, the local
// application-data folder on Windows.
QString DefaultIniPath() {
  const QFileInfo program(QCoreApplication::applicationFilePath());
  const QString beside = program.absolutePath() + u'/' + program.completeBaseName() + QStringLiteral(".ini");
  if (QFileInfo::exists(beside) || CanCreateFileIn(program.absolutePath())) return beside;
  const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  return config + QStringLiteral("/orvotron-screensaver/orvotron-screensaver.ini");
}

QString IniPath() {
  if (CurrentIniPath.isEmpty()) CurrentIniPath = DefaultIniPath();
  return CurrentIniPath;
}

void SetIniPath(const QString &path) { CurrentIniPath = path; }

void SetWidgetScreen(const QImage *backBuffer) { WidgetScreen = backBuffer; }

std::unique_ptr<TWidget> CreateWidget(const QString &typeName) {
  const QString host = QString::fromLocal8Bit(Settings.Server);
  const TKind *kind = FindKind(typeName);
  std::unique_ptr<TWidget> widget =
      kind ? kind->Create(host, Settings.Port) : std::make_unique<TErrorWidget>(host, Settings.Port);
  if (WidgetScreen) {
    const TLayoutFit fit = FitLayout(WidgetScreen->size(), LayoutDesignSize());
    widget->ScreenWidth = fit.Design.width();
    widget->ScreenHeight = fit.Design.height();
    widget->Scale = fit.Scale;
    widget->MeasureDC = WidgetScreen;
  }
  return widget;
}

void LoadSettings(const std::function<void()> &serverSettingsRead, std::chrono::milliseconds firstValues) {
  const TDeadline deadline = std::chrono::steady_clock::now() + firstValues;
  // Looked at before the read: a change in between counts as a change.
  LoadedStamp = StatPath(IniPath());
  const TIniFile ini(IniPath());
  if (const QString problem = ini.ReadProblem(); !problem.isEmpty())
    ReportSettingsError(UnreadableSettingsMessage(ini.FileName(), problem));
  ReadServerSettings(ini);
  if (serverSettingsRead) serverSettingsRead();
  ReachServer(Settings.Server, Settings.Port, deadline);
  WidgetList.Clear();
  // At load the widgets past the bound are left out whole (below); from the
  // first answers on, every rendering is held to the same bound.
  const QSize screen = WidgetScreen ? WidgetScreen->size() : QSize(1920, 1080);
  SurfaceBudget.MaxPixels = 0;
  SurfaceBudget.Reported = false;
  SurfaceBudget.Report = [](const TWidget &w) { ReportSettingsError(PictureLeftOutMessage(w)); };
  // Every widget from one version of the file, and one look at the file for
  // them all rather than one per value read.
  const TIniReadHold hold(ini.FileName());
  QStringList unknown;
  int leftOut = 0;
  TWidgetBudget budget(screen);
  for (int n = 1;; ++n) {
    const QString section = WidgetSection(n);
    if (!ini.SectionExists(section)) break;
    const QString type = ini.ReadString(section, TypeKey, QStringLiteral("Error"));
    if (!FindKind(type)) {
      WidgetList.Add(LoadPlaceholder(ini, section));
      unknown.append(type);
    } else if (budget.Full()) {
      WidgetList.Add(LoadPlaceholder(ini, section));
      ++leftOut;
    } else {
      WidgetList.Add(LoadWidget(ini, section));
      budget.Take(*WidgetList.Item(WidgetList.Count() - 1));
    }
  }
  SurfaceBudget.MaxPixels = qint64(MaxWidgetScreens) * screen.width() * screen.height();
  // The screen's own variables are read with the widgets', so the first
  // frame knows whether it is to be seen.
  ReadFollowedAgain();
  AwaitFirstAnswers(deadline);
  // Once for the whole file: a message per widget would bury the screen under
  // boxes when a file holds thousands of them.
  if (!unknown.isEmpty()) ReportSettingsError(UnknownKindsMessage(unknown));
  if (leftOut > 0) ReportSettingsError(LeftOutMessage(leftOut));
}

void SaveSettings() {
  const QString path = IniPath();
  // The first save of an installed copy creates its settings folder.
  QDir().mkpath(QFileInfo(path).absolutePath());
  // One replacement of the file: an interrupted save leaves the old file whole.
  TIniTransaction transaction(path);
  TIniFile ini(path);
  WriteIfChanged(ini, QStringLiteral("Server"), QString::fromLocal8Bit(Settings.Server));
  WriteIfChanged(ini, QStringLiteral("Port"), QString::number(Settings.Port));
  WriteIfChanged(ini, QStringLiteral("BGImage"), Settings.BGImage);
  WriteDesignSize(ini);
  WriteScreenCare(ini);
  // Every widget section goes, not only the first 99: a deleted widget must not
  // come back at the next load.
  ini.EraseSections(IsWidgetSection);
  for (int i = 0; i < WidgetList.Count(); ++i)
    SaveWidget(ini, WidgetSection(i + 1), *WidgetList.Item(i));
  transaction.Commit();
  LoadedStamp = StatPath(path);
}

bool SettingsFileChangedSinceLoad() { return !(StatPath(IniPath()) == LoadedStamp); }
