#pragma once
// When the screen care of the full-screen mode changes what the screen shows:
// the frame's next step along its path, once a minute, and the night hours'
// edges, by the local clock. The screen asks where the frame stands and how
// bright it is, and redraws its output whole on Changed.

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QPoint>
#include <QTime>
#include <QTimer>
#include <functional>

class TCareClock : public QObject {
  Q_OBJECT
public:
  TCareClock();

  // Starts over: the path from its start, the night as the clock says now.
  void Start(int amplitude, QTime nightFrom, QTime nightTo, int nightBrightness);
  void Stop();

  // Whether the frame is moved or may be dimmed at all.
  bool Active() const { return Amplitude > 0 || NightHours(); }
  QPoint Shift() const;
  int Brightness() const { return Night ? NightBrightness : 100; }
  // The night at brightness 0: nothing is to be seen, no pass needs to run.
  bool Asleep() const { return Night && NightBrightness == 0; }

  // Called at every pass: a wall clock set forward or back (or a changed
  // zone) since the edge was aimed at moves the edge, so the night begins
  // and ends on time rather than when the edge timer next looks.
  void NoticeClockStep();

  // The local time; tests set a clock of their own.
  std::function<QDateTime()> Now = [] { return QDateTime::currentDateTime(); };

signals:
  void Changed();

private:
  bool NightHours() const { return From.isValid() && To.isValid() && From != To; }
  void Step();
  void CheckNight();
  void AimAtEdge();

  QTimer StepTimer;
  QTimer EdgeTimer;
  qint64 Minutes = 0;
  int Amplitude = 0;
  QTime From, To;
  int NightBrightness = 100;
  bool Night = false;
  QDateTime Edge; // the next edge of the night hours
  QDateTime AimedAt;     // the local time when the edge timer was set
  QElapsedTimer SinceAim; // and the monotonic time since
};
