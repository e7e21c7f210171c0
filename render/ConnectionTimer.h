#pragma once
// Keeps the server connection and the change routine alive: reconnects when the
// server is offline and hands the change routine to the library again, first
// FrameInterval + 100 ms after start, then 10 s after the end of each tick.
// The moment the library is online again, every widget reads afresh.

#include <QObject>
#include <QTimer>

class TConnectionTimer : public QObject {
  Q_OBJECT
public:
  TConnectionTimer();
  ~TConnectionTimer() override;
  void ConnectionTick();
  void CatchUp();

private:
  QTimer Timer;
};

// The one instance; created by CreateConnectionTimer() at start-up.
extern TConnectionTimer *ConnectionTimer;
void CreateConnectionTimer();
void DestroyConnectionTimer();
