/*
 * Dims, blanks and restores one panel through small sysfs files, or through logind when the
 * brightness file is not writable. SetLevel and PowerOff first go through Find, which searches
 * once and remembers the outcome, even a failed one. FoundLevel and FoundPower keep what was there
 * before the first change, while Level keeps the dimming asked for, so dimming and power can
 * change in either order.
 */
#include "app/Backlight.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cmath>

namespace {

const QString SystemRoot = QStringLiteral("/sys/class/backlight");
// bl_power's values, the kernel's blanking levels.
const QByteArray PowerOnValue = "0", PowerOffValue = "4";

// An unreadable file gives an empty array, which toInt turns into 0, so Find skips such a device.
QByteArray ReadSmall(const QString &path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.read(64).trimmed();
}

bool WriteSmall(const QString &path, const QByteArray &value) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(value) == value.size() && file.flush();
}

bool Writable(const QString &path) { return QFileInfo(path).isWritable(); }

// Whether logind runs (its name is on the system bus) and this process
// belongs to a session of it.
bool LogindSession() {
  if (qEnvironmentVariableIsEmpty("XDG_SESSION_ID")) return false;
  QDBusConnection bus = QDBusConnection::systemBus();
  return bus.isConnected();
}

// The call returns at once: logind answers on its own time, and a failure
// changes nothing the user would rather see.
void LogindSetBrightness(const QString &device, int value) {
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1/session/auto"),
      QStringLiteral("org.freedesktop.login1.Session"), QStringLiteral("SetBrightness"));
  call << QStringLiteral("backlight") << device << quint32(value);
  call.setAutoStartService(false);
  QDBusConnection::systemBus().send(call);
}

} // namespace

QString TBacklight::DefaultRoot() {
  const QString root = qEnvironmentVariable("ORVO_BACKLIGHT_ROOT");
  return root.isEmpty() ? SystemRoot : root;
}

TBacklight::TBacklight(QString root) : Root(std::move(root)) {}

TBacklight::~TBacklight() { Restore(); }

QString TBacklight::File(const char *name) const { return Device + u'/' + QLatin1String(name); }

// The first device by name with a full level above 0 whose level may be set.
bool TBacklight::Find() {
  if (Looked) return !Device.isEmpty();
  Looked = true;
  // Logind counts only for the real sysfs folder: under another root, the call could reach the
  // machine's own panel.
  const bool logind = Root == SystemRoot && LogindSession();
  const QStringList names = QDir(Root).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
  for (const QString &name : names) {
    const QString folder = Root + u'/' + name;
    const int max = ReadSmall(folder + QStringLiteral("/max_brightness")).toInt();
    if (max <= 0) continue;
    const bool writable = Writable(folder + QStringLiteral("/brightness"));
    if (!writable && !logind) continue;
    Device = folder;
    Max = max;
    ThroughLogind = !writable;
    return true;
  }
  return false;
}

bool TBacklight::Exists() { return Find(); }

bool TBacklight::WriteLevel(int value) {
  // Read before the first write only; a later reading could take a dimmed level, or PowerOff's 0,
  // for the original.
  if (FoundLevel < 0) FoundLevel = ReadSmall(File("brightness")).toInt();
  if (ThroughLogind) {
    LogindSetBrightness(QFileInfo(Device).fileName(), value);
    // True says nothing of logind's answer, which is not awaited.
    return true;
  }
  return WriteSmall(File("brightness"), QByteArray::number(value));
}

// With a Max of 255, 50 percent gives 128; with a Max of 7, 5 percent rounds to 0 and is raised to
// 1.
bool TBacklight::SetLevel(int percent) {
  if (!Find()) return false;
  percent = qBound(0, percent, 100);
  if (percent == 100) {
    if (Level >= 0 && FoundLevel >= 0 && !OffByLevel) WriteLevel(FoundLevel);
    Level = -1;
    return true;
  }
  // A level above 0 stays lit, however dim.
  const int value = percent == 0 ? 0 : qMax(1, int(std::lround(Max * percent / 100.0)));
  // While the panel is off by level, the value is only remembered, and PowerOn writes it.
  if (!OffByLevel && !WriteLevel(value)) return false;
  Level = value;
  return true;
}

bool TBacklight::PowerOff() {
  if (!Find()) return false;
  const QString power = File("bl_power");
  if (!ThroughLogind && Writable(power)) {
    // A second PowerOff keeps the first reading instead of saving the off value.
    if (FoundPower.isEmpty()) FoundPower = QString::fromLatin1(ReadSmall(power));
    return WriteSmall(power, PowerOffValue);
  }
  if (!WriteLevel(0)) return false;
  OffByLevel = true;
  return true;
}

void TBacklight::PowerOn() {
  if (!FoundPower.isEmpty()) {
    WriteSmall(File("bl_power"), FoundPower.toLatin1());
    FoundPower.clear();
  }
  if (OffByLevel) {
    OffByLevel = false;
    WriteLevel(Level >= 0 ? Level : FoundLevel);
  }
}

void TBacklight::Restore() {
  if (Device.isEmpty()) return;
  // PowerOn must come first: until it clears OffByLevel, SetLevel(100) writes nothing.
  PowerOn();
  SetLevel(100);
}
