// The pause is counted from the start of a pass and may end a twentieth of
// FrameInterval early. A clock ticking once a second then keeps the loop in
// step with its ticks: were the pause counted from the end of a pass, each
// pass would start a little later than the tick before it, until one tick
// fell into a pause that ended after the next one and a second was never shown.

#include "app/ScreenLoop.h"

#include "render/Graphic.h"
#include "widgets/Widgets.h"

#include <QCoreApplication>
#include <QEvent>

namespace {

// Events that stand for a message arriving from outside the pass: the ones
// the loop causes itself do not start another pass.
bool StartsAPass(const QEvent *event) {
  switch (event->type()) {
  case QEvent::Paint:
  case QEvent::UpdateRequest:
  case QEvent::UpdateLater:
  case QEvent::DeferredDelete:
  case QEvent::ChildAdded:
  case QEvent::ChildRemoved:
  case QEvent::ChildPolished:
    return false;
  default:
    return true;
  }
}

// A pass shows every change made before it: what is still flagged afterwards
// (a dynamic widget, or a static one with nothing on the screen) needs no
// further pass.
void ClearChanges() {
  for (const auto &w : WidgetList)
    w->Changed = false;
}

// Passes start at least FrameInterval apart, counted from start to start: a
// pause counted from the end of a pass would make each beat a little longer
// than a second, and the screen would fall behind a clock ticking every
// second until one of its seconds is never shown.
int PauseAfter(qint64 passStartedMs) { return qMax(0, FrameInterval - int(passStartedMs)); }

} // namespace

// A change of a dynamic widget (a seconds clock) is shown at once; a change of
// a static one may wait a little for the dynamic widgets' next change, if
// there are any, so the two are shown together.
TScreenLoop::TPending TScreenLoop::PendingChanges() {
  bool dynamic = false, changed = false;
  for (const auto &w : WidgetList) {
    const bool isDynamic = !w->IsStatic && !w->Surface.isNull();
    if (isDynamic && w->Changed) return TPending::Dynamic;
    dynamic |= isDynamic;
    changed |= w->Changed;
  }
  if (!changed) return TPending::Nothing;
  return dynamic ? TPending::StaticHeld : TPending::Static;
}

TScreenLoop::TScreenLoop(std::function<void()> showChanges) : ShowChanges(std::move(showChanges)) {
  WaitTimer.setSingleShot(true);
  // A coarse timer may end the pause anywhere within 5 % of it, which makes
  // the loop's step with a ticking clock a matter of chance.
  WaitTimer.setTimerType(Qt::PreciseTimer);
  connect(&WaitTimer, &QTimer::timeout, this, &TScreenLoop::WaitOver);
  HoldTimer.setSingleShot(true);
  HoldTimer.setTimerType(Qt::PreciseTimer);
  connect(&HoldTimer, &QTimer::timeout, this, [this] {
    HoldOver = true;
    QueueCheck();
  });
}

TScreenLoop::~TScreenLoop() { Stop(); }

void TScreenLoop::Start() {
  if (LoopInstalled) return;
  LoopInstalled = true;
  AwaitingMessage = false;
  qApp->installEventFilter(this);
  // Like an idle handler: the first pass runs once the pending messages are handled.
  if (!PassQueued) QMetaObject::invokeMethod(this, &TScreenLoop::LoopPass, Qt::QueuedConnection);
  PassQueued = true;
}

void TScreenLoop::Stop() {
  if (!LoopInstalled) return;
  LoopInstalled = false;
  AwaitingMessage = false;
  WaitTimer.stop();
  HoldTimer.stop();
  qApp->removeEventFilter(this);
}

void TScreenLoop::LoopPass() {
  PassQueued = false;
  if (!LoopInstalled) return;
  HoldTimer.stop();
  HoldOver = false;
  SinceLastPass.start();
  ShowChanges();
  ClearChanges();
  emit PassEnded();
  if (LoopInstalled) WaitTimer.start(PauseAfter(SinceLastPass.elapsed()));
}

// A change made while the loop paused (a clock's tick, a delivered value)
// counts as the further message: were the loop to wait for another one, the
// change would reach the screen a whole pause late.
void TScreenLoop::WaitOver() {
  if (!LoopInstalled) return;
  // A timer may end a millisecond early; the pause never does.
  if (const qint64 left = FrameInterval - SinceLastPass.elapsed(); SinceLastPass.isValid() && left > 0) {
    WaitTimer.start(int(left));
    return;
  }
  AwaitingMessage = true;
  QueueCheck();
}

// Queued, so the check (and the pass) runs after the handler of the message
// at hand, and after every timer that is due as well: when the pause ends
// late, after the screen was held up, the clock's overdue tick comes first.
void TScreenLoop::QueueCheck() {
  if (CheckQueued) return;
  CheckQueued = true;
  QMetaObject::invokeMethod(this, &TScreenLoop::CheckPass, Qt::QueuedConnection);
}

// After the pause, a message runs a pass once something is there to show. A
// change of a static widget waits for a dynamic one's change, but for half a
// pause at most from when it is first seen: under a stream of changes, passes
// then follow the seconds clock's ticks instead of beating against them,
// which would show one second for almost two whenever a pass came just
// before a tick.
void TScreenLoop::CheckPass() {
  CheckQueued = false;
  if (!AwaitingMessage || !LoopInstalled) return;
  const TPending pending = PendingChanges();
  if (pending == TPending::Nothing) return;
  if (pending == TPending::StaticHeld && !HoldOver) {
    if (!HoldTimer.isActive()) HoldTimer.start(FrameInterval / 2);
    return;
  }
  AwaitingMessage = false;
  LoopPass();
}

bool TScreenLoop::eventFilter(QObject *watched, QEvent *event) {
  if (AwaitingMessage && StartsAPass(event)) QueueCheck();
  return QObject::eventFilter(watched, event);
}
