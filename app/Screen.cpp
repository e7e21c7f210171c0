#include "app/Screen.h"

#include "app/HostWindow.h"
#include "config/ConfigForm.h"
#include "config/Configuration.h"
#include "render/Background.h"
#include "render/Compositor.h"
#include "render/Graphic.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QShowEvent>

TScreenForm *ScreenForm = nullptr;

namespace {

constexpr int MouseTolerance = 10;

QSize PrimaryScreenSize() {
  const QScreen *screen = QGuiApplication::primaryScreen();
  return screen ? screen->geometry().size() : QSize(1920, 1080);
}

// Events that stand for a message arriving from outside the pass: the ones
// the loop causes itself (painting its own frame) do not start another pass.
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

TScreenForm::TScreenForm() {
  setWindowTitle(QStringLiteral("ScreenForm"));
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                 Qt::X11BypassWindowManagerHint);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_NoSystemBackground);
  setMouseTracking(true);
  setCursor(Qt::BlankCursor);
  BackBuffer = QImage(PrimaryScreenSize(), QImage::Format_ARGB32_Premultiplied);
  BackBuffer.fill(Qt::black);
  WaitTimer.setSingleShot(true);
  connect(&WaitTimer, &QTimer::timeout, this, &TScreenForm::WaitOver);
}

TScreenForm::~TScreenForm() { StopLoop(); }

void TScreenForm::ShowModal() {
  CloseRequested = false;
  // Set explicitly so the window covers the primary screen also where no
  // window manager would maximise it.
  if (const QScreen *screen = QGuiApplication::primaryScreen()) setGeometry(screen->geometry());
  QEventLoop modal;
  ModalLoop = &modal;
  show();
  if (!CloseRequested) modal.exec();
  ModalLoop = nullptr;
  hide();
}

void TScreenForm::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  if (!event->spontaneous()) FormShow();
}

void TScreenForm::FormShow() {
  LoadSettings();
  QApplication::setOverrideCursor(Qt::BlankCursor);
  PreviewWnd = 0;
  Host.reset();
  RememberMousePos();
  ComposeBaseLayer(BackBuffer, BackBuffer.width(), BackBuffer.height());
  activateWindow();
  GrabPending = true;
  StartLoop();
}

void TScreenForm::closeEvent(QCloseEvent *event) {
  StopLoop();
  releaseKeyboard();
  releaseMouse();
  while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
  CloseRequested = true;
  if (ModalLoop) ModalLoop->quit();
  event->accept();
}

void TScreenForm::SetPreviewWnd(quint32 windowId) {
  PreviewWnd = windowId;
  Host.reset();
  if (!windowId) return;
  Host = std::make_unique<THostWindow>(windowId);
  connect(Host.get(), &THostWindow::Gone, this, &TScreenForm::PreviewGone);
  // Shows the frame already composed again; composing stays with the loop.
  connect(Host.get(), &THostWindow::NeedsRedraw, this, [this] {
    if (FrameShown) Present();
  });
}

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

// One pass: compose, present, then pause FrameInterval while messages go on
// being handled. The pause ends in WaitOver(); the next pass starts only once
// a further message has arrived after it, so an idle screen costs nothing.
void TScreenForm::LoopPass() {
  PassQueued = false;
  if (!LoopInstalled) return;
  ++PassCount;
  if (!FrameShown || FrameIsStale()) {
    ComposeFrame(BackBuffer);
    Present();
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
  return QWidget::eventFilter(watched, event);
}

void TScreenForm::Present() {
  if (!PreviewWnd) {
    repaint();
    return;
  }
  if (!Host || !Host->Draw(BackBuffer)) PreviewGone();
}

void TScreenForm::PreviewGone() {
  StopLoop();
  QCoreApplication::exit(0);
}

// A real screensaver takes the keyboard and pointer, so input reaches it also
// where no window manager gives it the focus. X refuses a grab on a window
// that is not yet on the screen, so it waits for the first paint.
void TScreenForm::GrabInput() {
  GrabPending = false;
  grabKeyboard();
  grabMouse();
}

void TScreenForm::paintEvent(QPaintEvent *event) {
  if (GrabPending) GrabInput();
  QPainter painter(this);
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  const QRect r = event->rect();
  painter.drawImage(r, BackBuffer, r);
}

void TScreenForm::RememberMousePos() { LastMousePos = QCursor::pos(); }

void TScreenForm::mouseMoveEvent(QMouseEvent *event) {
  const QPoint p = event->globalPosition().toPoint();
  if (qAbs(p.x() - LastMousePos.x()) > MouseTolerance || qAbs(p.y() - LastMousePos.y()) > MouseTolerance)
    close();
  else
    LastMousePos = p;
}

void TScreenForm::mouseReleaseEvent(QMouseEvent *) { close(); }

void TScreenForm::keyPressEvent(QKeyEvent *event) {
  // Keys that type no character (Shift, Ctrl, arrows, F-keys) do not end it.
  const QString text = event->text();
  if (text.isEmpty()) return;
  if (text.toUpper() == u"C")
    OpenConfiguration();
  else
    close();
}

void TScreenForm::OpenConfiguration() {
  StopLoop();
  releaseKeyboard();
  releaseMouse();
  // The dialog needs a pointer; it is hidden again when the screensaver resumes.
  QApplication::setOverrideCursor(Qt::ArrowCursor);
  ConfigForm->ShowModal(this);
  QApplication::restoreOverrideCursor();
  if (CloseRequested || !isVisible()) return;
  RememberMousePos();
  ComposeBaseLayer(BackBuffer, BackBuffer.width(), BackBuffer.height());
  GrabInput();
  StartLoop();
}
