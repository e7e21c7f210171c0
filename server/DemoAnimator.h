#pragma once
// Keeps the demo dashboard alive: every few seconds the temperatures, the
// humidity, the power and the room temperatures drift a little, and the status
// text, the note and the photo move on to the next of their kind. The ids are
// listed in demo-vars.txt, all but the feed: its RSS text is written here, with
// headlines of three invented news sites whose links lead to this machine,
// where each site serves its icon (IconServer). Every other turn another
// headline comes first. The family calendar (DemoCalendar) is written once,
// around the day the demo starts.

#include <QList>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <optional>

class IconServer;
class VariableServer;

class DemoAnimator : public QObject {
  Q_OBJECT
public:
  static constexpr int OutsideTemperature = 101;
  static constexpr int InsideTemperature = 102;
  static constexpr int Humidity = 103;
  static constexpr int Status = 104;
  static constexpr int Photo = 105;
  static constexpr int Note = 106;
  static constexpr int Power = 107;
  static constexpr int Rooms = 108;
  static constexpr int Feed = 110;
  static constexpr int Calendar = 111;
  static constexpr int IntervalMs = 3000;

  // `photoFolder`: pictures to cycle through as the photo path; may not exist.
  DemoAnimator(VariableServer &server, const QString &photoFolder, QObject *parent = nullptr);

  // Serves each site's icon from `iconFolder` on a free port of 127.0.0.1 and
  // publishes the feed that links to them. On failure returns why.
  std::optional<QString> serveSites(const QString &iconFolder);
  QList<quint16> sitePorts() const;

private:
  void step();
  double drift(double value, double step, double low, double high);
  QString roomList();
  QString feedText() const;

  VariableServer &server_;
  QTimer timer_;
  QStringList photos_;
  QList<IconServer *> sites_; // children, in the order of the site table
  int topStory_ = 0;
  double outside_ = 12.4;
  double inside_ = 21.5;
  double humidity_ = 48;
  double power_ = 1234;
  double rooms_[5] = {21.4, 20.1, 19.2, 22.6, 20.8};
  int tick_ = 0;
};
