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
  if (tick_ % 2 == 0)
    server_.setValue(Status, QString::fromUtf8(Statuses[(tick_ / 2) % Statuses.size()]));
  if (tick_ % 3 == 0)
    server_.setValue(Note, QString::fromUtf8(Notes[(tick_ / 3) % Notes.size()]));
  if (tick_ % 4 == 0 && !photos_.isEmpty())
    server_.setValue(Photo, photos_[(tick_ / 4) % photos_.size()]);
}
