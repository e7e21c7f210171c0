#pragma once
// The display loop of the screen window: a pass composes a frame and presents
// it, then pauses while messages go on being handled; the next pass starts
// once a further message has arrived after the pause and changed something, or
// at once when the pause ends if a widget changed during it. No pass ever runs
// inside a message handler, and an idle screen costs nothing.
//
// The loop owns the timing and knows the widgets' changes; what a pass shows
// is the screen's business, handed in as the pass to run.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <functional>

class TScreenLoop : public QObject {
  Q_OBJECT
public:
  // showChanges composes what changed and puts it on the output.
  explicit TScreenLoop(std::function<void()> showChanges);
  ~TScreenLoop() override;

  void Start();
  void Stop();
  bool Running() const { return LoopInstalled; }

signals:
  // A pass has put its frame on the output.
  void PassEnded();

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  // What waits to be shown: nothing, a dynamic widget's change, or changes of
  // static widgets only, with or without a dynamic widget on the screen.
  enum class TPending { Nothing, Dynamic, Static, StaticHeld };
  static TPending PendingChanges();

  void LoopPass();
  void WaitOver();
  void CheckPass();
  void QueueCheck();

  std::function<void()> ShowChanges;
  bool LoopInstalled = false;
  bool AwaitingMessage = false; // the pause is over; the next change starts a pass
  bool PassQueued = false;
  bool CheckQueued = false;
  QTimer WaitTimer;
  QTimer HoldTimer;            // ends the wait of static changes for a dynamic one
  bool HoldOver = false;       // since the last pass, static changes have waited enough
  QElapsedTimer SinceLastPass; // from the start of the last pass
};
