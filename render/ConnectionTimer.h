#pragma once
// Keeps the server connection and the change routine alive: reconnects when the
// server is offline and hands the change routine to the library again, first
// FrameInterval + 100 ms after start, then 10 s after the end of each tick.

#include <QObject>
#include <QElapsedTimer>
#include <QTimer>

class TConnectionTimer : public QObject {
  Q_OBJECT
public:
  TConnectionTimer();
  void ConnectionTick();

private:
  void CatchUp();

  QTimer Timer;
  // After a tick started looking for the server: its first try takes
  // milliseconds, and a server that answers it gets every widget read at
  // once rather than at the next tick, 10 s later. Watched for as long as a
  // try may take, so a slow server's answer counts too.
  static constexpr int WatchMs = 6000;
  QTimer Watch;
  QElapsedTimer Watching;
};

// The one instance; created by CreateConnectionTimer() at start-up.
extern TConnectionTimer *ConnectionTimer;
void CreateConnectionTimer();
void DestroyConnectionTimer();
