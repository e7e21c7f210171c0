// The display loop of the screen window: a pass composes a frame and presents
// it, then pauses FrameInterval while messages go on being handled; the next
// pass starts only once a further message has arrived after the pause. No
// pass ever runs inside a message handler, and an idle screen costs nothing.

#include "app/Screen.h"
#include "render/Compositor.h"
#include "render/Graphic.h"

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

} // namespace

void TScreenForm::StartLoop() {
  if (LoopInstalled) return;
  LoopInstalled = true;
  AwaitingMessage = false;
  FrameShown = false;
  qApp->installEventFilter(this);
  // Like an idle handler: the first pass runs once the pending messages are handled.
  PassQueued = true;
  QMetaObject::invokeMethod(this, &TScreenForm::LoopPass, Qt::QueuedConnection);
}

void TScreenForm::StopLoop() {
  if (!LoopInstalled) return;
  LoopInstalled = false;
  AwaitingMessage = false;
  WaitTimer.stop();
  qApp->removeEventFilter(this);
}

// What the next frame changes on the output: everything after a new base
// layer or static widget, otherwise where dynamic widgets are and were.
QRegion TScreenForm::ChangedRegion() {
  const QRegion dynamic = DynamicRegion();
  QRegion changed = dynamic + LastDynamic;
  if (!FrameShown || StaticLayerIsStale()) changed = BackBuffer.rect();
  LastDynamic = dynamic;
  return changed & BackBuffer.rect();
}

void TScreenForm::LoopPass() {
  PassQueued = false;
  if (!LoopInstalled) return;
  ++PassCount;
  const QRegion changed = ChangedRegion();
  if (!changed.isEmpty()) {
    ComposeFrame(BackBuffer);
    Present(changed);
    FrameShown = true;
  } else if (Host) {
    Present(); // follows a resized host and finds out when it is gone
  }
  if (LoopInstalled) WaitTimer.start(FrameInterval);
}

void TScreenForm::WaitOver() { AwaitingMessage = LoopInstalled; }

bool TScreenForm::eventFilter(QObject *watched, QEvent *event) {
  if (AwaitingMessage && !PassQueued && StartsAPass(event)) {
    AwaitingMessage = false;
    PassQueued = true;
    // Queued, so the pass runs after this message's handler has finished.
    QMetaObject::invokeMethod(this, &TScreenForm::LoopPass, Qt::QueuedConnection);
  }
  return QWindow::eventFilter(watched, event);
}
