#include "server/DemoAnimator.h"

#include "server/VariableServer.h"

#include <QDir>
#include <QRandomGenerator>

#include <algorithm>
#include <array>

namespace {

const std::array<const char *, 5> Statuses = {
    "All systems normal", "Front door locked", "Washing machine finished",
    "Garage door open", "Alarm system armed"};

const std::array<const char *, 4> Notes = {
    "Buy milk\nand bread", "Call grandma\non Sunday", "Water the plants!",
    "Dentist\nTuesday 10:30"};

// The room list is shown in a text box with tab stops every 20 pixels; the
// tabs after each name bring the temperatures to the 120-pixel stop in the
// box's 14-pixel sans-serif.
struct Room {
  const char *name;
  const char *tabs;
  const char *state;
};
const std::array<Room, 5> RoomTable = {{
    {"Living room", "\t\t\t", "Heating"},
    {"Kitchen", "\t\t\t\t", "Window open"},
    {"Bedroom", "\t\t\t\t", "Night mode"},
    {"Bathroom", "\t\t\t", "Heating"},
    {"Office", "\t\t\t\t\t", "Away"},
}};

QString celsius(double value) { return QString::number(value, 'f', 1) + " \u00B0C"; }

} // namespace

DemoAnimator::DemoAnimator(VariableServer &server, const QString &photoFolder, QObject *parent)
    : QObject(parent), server_(server) {
  const QDir folder(photoFolder);
  for (const QString &name : folder.entryList({"*.jpg", "*.jpeg", "*.png"}, QDir::Files, QDir::Name))
    photos_ << folder.absoluteFilePath(name);
  // The camera shows a picture from the start, not only after the first turn.
  if (!photos_.isEmpty()) server_.setValue(Photo, photos_.first());
  connect(&timer_, &QTimer::timeout, this, &DemoAnimator::step);
  timer_.start(IntervalMs);
}

double DemoAnimator::drift(double value, double step, double low, double high) {
  const double change = (QRandomGenerator::global()->generateDouble() * 2 - 1) * step;
  return std::clamp(value + change, low, high);
}

QString DemoAnimator::roomList() {
  QStringList lines;
  for (size_t i = 0; i < RoomTable.size(); ++i) {
    rooms_[i] = drift(rooms_[i], 0.1, 18, 24.9); // two digits before the point keep the columns
    lines << QString::fromUtf8(RoomTable[i].name) + QString::fromUtf8(RoomTable[i].tabs) + celsius(rooms_[i]) +
                 "\t\t" + QString::fromUtf8(RoomTable[i].state);
  }
  return lines.join('\n');
}

void DemoAnimator::step() {
  ++tick_;
  outside_ = drift(outside_, 0.3, -15, 35);
  inside_ = drift(inside_, 0.1, 18, 25);
  humidity_ = drift(humidity_, 1.5, 30, 70);
  power_ = drift(power_, 120, 150, 4800);
  server_.setValue(OutsideTemperature, celsius(outside_));
  server_.setValue(InsideTemperature, celsius(inside_));
  server_.setValue(Humidity, QString::number(qRound(humidity_)) + " %");
  // Digits only: the seven-segment readout has no letters.
  server_.setValue(Power, QString::number(qRound(power_)));
  if (tick_ % 5 == 0)
    server_.setValue(Rooms, roomList());
  if (tick_ % 2 == 0)
    server_.setValue(Status, QString::fromUtf8(Statuses[(tick_ / 2) % Statuses.size()]));
  if (tick_ % 3 == 0)
    server_.setValue(Note, QString::fromUtf8(Notes[(tick_ / 3) % Notes.size()]));
  if (tick_ % 4 == 0 && !photos_.isEmpty())
    server_.setValue(Photo, photos_[(tick_ / 4) % photos_.size()]);
}
