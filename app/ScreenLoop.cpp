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

// The smallest rectangle inside `area` where `frame` differs from `before`,
// a copy of that area taken before the frame was composed again.
QRect DifferingRect(const QImage &before, const QImage &frame, const QRect &area) {
  int top = area.bottom() + 1, bottom = area.top() - 1, left = area.right() + 1, right = area.left() - 1;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    const auto *was = reinterpret_cast<const quint32 *>(before.constScanLine(y - area.top()));
    const auto *now = reinterpret_cast<const quint32 *>(frame.constScanLine(y)) + area.left();
    int x = 0;
    while (x < area.width() && was[x] == now[x]) ++x;
    if (x == area.width()) continue;
    int last = area.width() - 1;
    while (was[last] == now[last]) --last;
    top = qMin(top, y);
    bottom = y;
    left = qMin(left, area.left() + x);
    right = qMax(right, area.left() + last);
  }
  return top > bottom ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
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

// Composes what may have changed and returns what did. A clock that shows
// seconds changes a few digits in a screen-wide strip: only those go out.
QRegion TScreenForm::ComposeChanges() {
  const QRegion changed = ChangedRegion();
  if (changed.isEmpty()) return changed;
  if (changed == QRegion(BackBuffer.rect())) {
    ComposeFrame(BackBuffer);
    return changed;
  }
  const QRect area = changed.boundingRect();
  const QImage before = BackBuffer.copy(area);
  ComposeFrame(BackBuffer, changed);
  return DifferingRect(before, BackBuffer, area);
}

void TScreenForm::LoopPass() {
  PassQueued = false;
  if (!LoopInstalled) return;
  ++PassCount;
  const QRegion shown = ComposeChanges();
  if (!shown.isEmpty()) Present(shown);
  FrameShown = true;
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
