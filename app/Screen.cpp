#include "app/Screen.h"

#include "app/HostWindow.h"
#include "app/Platform.h"
#include "config/ConfigForm.h"
#include "config/Configuration.h"
#include "render/Background.h"
#include "render/Compositor.h"
#include "util/SharedMemoryImage.h"

#include <QCloseEvent>
#include <QCursor>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <future>

TScreenForm *ScreenForm = nullptr;

namespace {

constexpr int MouseTolerance = 10;

QRect PrimaryScreenRect() {
  const QScreen *screen = QGuiApplication::primaryScreen();
  return screen ? screen->geometry() : QRect(0, 0, 1920, 1080);
}

} // namespace

TScreenForm::TScreenForm() {
  setTitle(QStringLiteral("ScreenForm"));
  setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint);
  setCursor(Qt::BlankCursor);
  // Shared with the X server, which reads frames straight from it.
  BackBuffer = NewSharedMemoryImage(PrimaryScreenRect().size());
  BackBuffer.fill(Qt::black);
  WaitTimer.setSingleShot(true);
  // A coarse timer may end the pause anywhere within 5 % of it, which makes
  // the loop's step with a ticking clock a matter of chance.
  WaitTimer.setTimerType(Qt::PreciseTimer);
  connect(&WaitTimer, &QTimer::timeout, this, &TScreenForm::WaitOver);
  HoldTimer.setSingleShot(true);
  HoldTimer.setTimerType(Qt::PreciseTimer);
  connect(&HoldTimer, &QTimer::timeout, this, [this] {
    HoldOver = true;
    QueueCheck();
  });
}

TScreenForm::~TScreenForm() { StopLoop(); }

void TScreenForm::ShowModal() {
  CloseRequested = false;
  // Before anything is loaded: a move made while settings and values are
  // read counts from where the pointer was when the screensaver started.
  RememberMousePos();
  PointerChecked = false;
  setGeometry(PrimaryScreenRect());
  // The other screens go black first; the dashboard follows once its
  // settings and values are read.
  QScreen *primary = QGuiApplication::primaryScreen();
  Blanks.Show(primary);
  QEventLoop modal;
  ModalLoop = &modal;
  if (primary)
    ShowFullScreenOn(this, primary);
  else
    show();
  if (!CloseRequested) modal.exec();
  ModalLoop = nullptr;
  hide();
}

void TScreenForm::showEvent(QShowEvent *event) {
  QWindow::showEvent(event);
  if (!event->spontaneous() && !InDialog) FormShow();
}

void TScreenForm::FormShow() {
  // The background is built on another core while the widgets read their
  // values and render: the first frame waits for the slower of the two.
  std::future<TBaseLayer> background;
  LoadSettings([&] {
    background = std::async(std::launch::async, BuildBaseLayer, Settings.BGImage, BackBuffer.size());
  });
  QGuiApplication::setOverrideCursor(Qt::BlankCursor);
  PreviewWnd = 0;
  Host.reset();
  InstallBaseLayer(BackBuffer, background.valid() ? background.get()
                                                  : BuildBaseLayer(Settings.BGImage, BackBuffer.size()));
  requestActivate();
  GrabPending = true;
  StartLoop();
}

void TScreenForm::closeEvent(QCloseEvent *event) {
  StopLoop();
  GrabInput(false);
  Blanks.Hide();
  while (QGuiApplication::overrideCursor())
    QGuiApplication::restoreOverrideCursor();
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

// A real screensaver takes the keyboard and pointer, so input reaches it also
// where no window manager gives it the focus. X refuses a grab on a window
// that is not on the screen yet, so the first grab waits for the first expose.
void TScreenForm::GrabInput(bool grab) {
  GrabPending = false;
  if (!CanGrabInput()) return;
  setKeyboardGrabEnabled(grab);
  setMouseGrabEnabled(grab);
}

void TScreenForm::exposeEvent(QExposeEvent *) {
  if (!isExposed()) return;
  if (!Output) Output = NewFrameOutput(this);
  if (GrabPending) GrabInput(true);
  // Moves made before the window was there reached no window of ours.
  if (!PointerChecked && PointerPlaceKnown()) {
    PointerChecked = true;
    PointerAt(QCursor::pos());
  }
  // Uncovered parts show the last frame again; before the first one, black.
  Output->Put(BackBuffer, QRect(QPoint(0, 0), size()));
}

void TScreenForm::Present(const QRegion &changed) {
  if (PreviewWnd) {
    if (!Host || !Host->Draw(BackBuffer)) PreviewGone();
    return;
  }
  if (Output && isExposed()) Output->Put(BackBuffer, changed.isEmpty() ? BackBuffer.rect() : changed);
}

bool TScreenForm::PreviewHostExists() const { return Host && Host->Exists(); }

void TScreenForm::PreviewGone() {
  StopLoop();
  QCoreApplication::exit(0);
}

// Where the pointer's place cannot be asked, the first place a window of
// ours learns from an event is where the count of pixels starts.
void TScreenForm::RememberMousePos() {
  MousePosKnown = PointerPlaceKnown();
  if (MousePosKnown) LastMousePos = QCursor::pos();
}

bool TScreenForm::event(QEvent *event) {
  if (event->type() == QEvent::Enter)
    PointerAt(static_cast<QEnterEvent *>(event)->globalPosition().toPoint());
  return QWindow::event(event);
}

void TScreenForm::mouseMoveEvent(QMouseEvent *event) { PointerAt(event->globalPosition().toPoint()); }

// A place more than MouseTolerance pixels from the last one ends the
// screensaver; the first place seen, where it could not be asked, is the start.
void TScreenForm::PointerAt(QPoint p) {
  // The pointer moves about the dialog; the place counts again from where it
  // is when the dialog has closed.
  if (InDialog) return;
  if (!MousePosKnown) {
    LastMousePos = p;
    MousePosKnown = true;
    return;
  }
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
  GrabInput(false);
  // The dialog needs a pointer; it is hidden again when the screensaver resumes.
  QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
  const bool stepAside = !DialogsShowOverFullScreen();
  InDialog = true;
  if (stepAside) hide();
  ConfigForm->ShowModalOver(this);
  if (stepAside && !CloseRequested) ShowFullScreenOn(this, screen());
  InDialog = false;
  QGuiApplication::restoreOverrideCursor();
  if (CloseRequested || !isVisible()) return;
  RememberMousePos();
  // What the settings file now says, after "&Ok" and "&Abbrechen" alike: a
  // cancelled edit does not linger on the screen, and added widgets render.
  LoadSettings();
  ComposeBaseLayer(BackBuffer, BackBuffer.width(), BackBuffer.height());
  GrabInput(true);
  StartLoop();
}
