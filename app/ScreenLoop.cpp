// The display loop of the screen window: a pass composes a frame and presents
// it, then pauses while messages go on being handled; the next pass starts
// once a further message has arrived after the pause and changed something, or
// at once when the pause ends if a widget changed during it. No pass ever runs
// inside a message handler, and an idle screen costs nothing.
//
// The pause is counted from the start of a pass and may end a twentieth of
// FrameInterval early. A clock ticking once a second then keeps the loop in
// step with its ticks: were the pause counted from the end of a pass, each
// pass would start a little later than the tick before it, until one tick
// fell into a pause that ended after the next one and a second was never shown.

#include "app/Screen.h"
#include "render/Compositor.h"
#include "render/Graphic.h"
#include "widgets/Widgets.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QHash>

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

// The smallest rectangle inside `area` where `frame` differs from `before`,
// a copy of that area taken before the frame was composed again.
QRect DifferingRect(const QImage &before, const QImage &frame, const QRect &area) {
  int top = area.bottom() + 1, bottom = area.top() - 1, left = area.right() + 1, right = area.left() - 1;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    const auto *was = reinterpret_cast<const quint32 *>(before.constScanLine(y - area.top()));
    const auto *now = reinterpret_cast<const quint32 *>(frame.constScanLine(y)) + area.left();
    int x = 0;
    while (x < area.width() && was[x] == now[x])
      ++x;
    if (x == area.width()) continue;
    int last = area.width() - 1;
    while (was[last] == now[last])
      --last;
    top = qMin(top, y);
    bottom = y;
    left = qMin(left, area.left() + x);
    right = qMax(right, area.left() + last);
  }
  return top > bottom ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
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
TScreenForm::TPending TScreenForm::PendingChanges() {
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

void TScreenForm::StartLoop() {
  if (LoopInstalled) return;
  LoopInstalled = true;
  AwaitingMessage = false;
  FrameShown = false;
  qApp->installEventFilter(this);
  // Like an idle handler: the first pass runs once the pending messages are handled.
  if (!PassQueued) QMetaObject::invokeMethod(this, &TScreenForm::LoopPass, Qt::QueuedConnection);
  PassQueued = true;
}

void TScreenForm::StopLoop() {
  if (!LoopInstalled) return;
  LoopInstalled = false;
  AwaitingMessage = false;
  WaitTimer.stop();
  HoldTimer.stop();
  qApp->removeEventFilter(this);
}

// What the next frame may change on the output: the whole screen after a new
// base layer; otherwise where every dynamic widget and every static widget
// that rendered anew is now and was at the last pass.
QRegion TScreenForm::ChangedRegion() {
  QRegion changed;
  QHash<const TWidget *, QRect> drawnAt;
  for (const auto &w : WidgetList) {
    const QRect now = w->Surface.isNull() ? QRect() : QRect(QPoint(w->Left, w->Top), w->Surface.size());
    drawnAt.insert(w.get(), now);
    if (w->IsStatic && !w->Changed) continue;
    changed += now;
    changed += DrawnAt.value(w.get());
  }
  DrawnAt = drawnAt;
  if (!FrameShown) changed = BackBuffer.rect();
  return changed & BackBuffer.rect();
}

// Composes what may have changed and returns what did: a clock that shows
// seconds changes a few digits in a screen-wide strip, a new temperature a
// few characters, and only those go out.
QRegion TScreenForm::ComposeChanges() {
  const QRegion changed = ChangedRegion();
  if (changed.isEmpty()) return changed;
  if (changed == QRegion(BackBuffer.rect())) {
    ComposeFrame(BackBuffer);
    return changed;
  }
  QList<std::pair<QRect, QImage>> before;
  for (const QRect &r : changed)
    before.append({r, BackBuffer.copy(r)});
  ComposeFrame(BackBuffer, changed);
  QRegion shown;
  for (const auto &[r, was] : before)
    shown += DifferingRect(was, BackBuffer, r);
  return shown;
}

void TScreenForm::LoopPass() {
  PassQueued = false;
  if (!LoopInstalled) return;
  HoldTimer.stop();
  HoldOver = false;
  SinceLastPass.start();
  const QRegion shown = ComposeChanges();
  if (!shown.isEmpty()) Present(shown);
  ClearChanges();
  FrameShown = true;
  emit PassEnded();
  if (LoopInstalled) WaitTimer.start(PauseAfter(SinceLastPass.elapsed()));
}

// A change made while the loop paused (a clock's tick, a delivered value)
// counts as the further message: were the loop to wait for another one, the
// change would reach the screen a whole pause late.
void TScreenForm::WaitOver() {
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
void TScreenForm::QueueCheck() {
  if (CheckQueued) return;
  CheckQueued = true;
  QMetaObject::invokeMethod(this, &TScreenForm::CheckPass, Qt::QueuedConnection);
}

// After the pause, a message runs a pass once something is there to show. A
// change of a static widget waits for a dynamic one's change, but for half a
// pause at most from when it is first seen: under a stream of changes, passes
// then follow the seconds clock's ticks instead of beating against them,
// which would show one second for almost two whenever a pass came just
// before a tick.
void TScreenForm::CheckPass() {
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

bool TScreenForm::eventFilter(QObject *watched, QEvent *event) {
  if (AwaitingMessage && StartsAPass(event)) QueueCheck();
  return QWindow::eventFilter(watched, event);
}
