#include "app/Screen.h"

#include "app/HostWindow.h"
#include "app/Platform.h"
#include "dialog/ConfigForm.h"
#include "render/Background.h"
#include "render/Compositor.h"
#include "render/Graphic.h"
#include "render/ScreenCare.h"
#include "settings/Configuration.h"
#include "util/LastingWorker.h"
#include "util/SharedMemoryImage.h"
#include "widgets/Widgets.h"

#include <QCloseEvent>
#include <QCursor>
#include <QEventLoop>
#include <QGuiApplication>
#include <QHash>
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

} // namespace

TScreenForm::TScreenForm() {
  setTitle(QStringLiteral("ScreenForm"));
  setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint);
  setCursor(Platform().NoCursor());
  // Shared with the X server, which reads frames straight from it.
  const QScreen *primary = QGuiApplication::primaryScreen();
  BackBuffer = NewSharedMemoryImage(primary ? Platform().FramePixels(primary) : PrimaryScreenRect().size());
  BackBuffer.fill(Qt::black);
  const QSize layout = primary ? Platform().LayoutPixels(primary) : BackBuffer.size();
  ScreenLayoutSize = layout == BackBuffer.size() ? QSize() : layout;
  connect(&Loop, &TScreenLoop::PassEnded, this, &TScreenForm::PassEnded);
  connect(&Care, &TCareClock::Changed, this, &TScreenForm::CareChanged);
  connect(&Vars, &TScreenVariables::Changed, this, &TScreenForm::CareChanged);
  SetValueFollower(&Vars);
  connect(&Loop, &TScreenLoop::PassEnded, &Care, &TCareClock::NoticeClockStep);
}

TScreenForm::~TScreenForm() {
  SetValueFollower(nullptr);
  StopLoop();
  Wake();
  RestoreLevel();
}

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
    Platform().ShowFullScreenOn(this, primary);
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
    background = TLastingWorker::Run(
        [image = Settings.BGImage, size = BackBuffer.size(), design = LayoutDesignSize()] {
          return BuildBaseLayer(image, size, design);
        });
  });
  QGuiApplication::setOverrideCursor(Platform().NoCursor());
  PreviewWnd = 0;
  Host.reset();
  InstallBaseLayer(BackBuffer, background.valid() ? background.get()
                                                  : BuildBaseLayer(Settings.BGImage, BackBuffer.size(), LayoutDesignSize()));
  requestActivate();
  GrabPending = true;
  StartCare();
  StartLoop();
}

void TScreenForm::closeEvent(QCloseEvent *event) {
  StopLoop();
  Care.Stop();
  Wake();
  RestoreLevel();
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
  if (!Platform().CanGrabInput()) return;
  setKeyboardGrabEnabled(grab);
  setMouseGrabEnabled(grab);
}

void TScreenForm::exposeEvent(QExposeEvent *) {
  if (!isExposed()) return;
  if (!Output) Output = Platform().NewFrameOutput(this);
  if (GrabPending) GrabInput(true);
  // Moves made before the window was there reached no window of ours.
  if (!PointerChecked && Platform().PointerPlaceKnown()) {
    PointerChecked = true;
    PointerAt(QCursor::pos());
  }
  // Uncovered parts show the last frame again; before the first one, black.
  PutOnOutput(BackBuffer.rect());
}

void TScreenForm::StartLoop() {
  if (Loop.Running() || Sleeping) return;
  FrameShown = false;
  Loop.Start();
}

void TScreenForm::StopLoop() { Loop.Stop(); }

// What the next frame may change on the output: the whole screen after a new
// base layer; otherwise where every dynamic widget and every static widget
// that rendered anew is now and was at the last pass.
QRegion TScreenForm::ChangedRegion() {
  QRegion changed;
  QHash<const TWidget *, QRect> drawnAt;
  for (const auto &w : WidgetList) {
    const QRect now = SurfaceRect(*w);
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

// A pass of the loop: what changed goes out, and from then on the output
// shows the widgets as they are.
void TScreenForm::ShowChanges() {
  const QRegion shown = ComposeChanges();
  if (!shown.isEmpty()) Present(shown);
  FrameShown = true;
}

void TScreenForm::Present(const QRegion &changed) {
  if (PreviewWnd) {
    if (!Host || !Host->Draw(BackBuffer)) PreviewGone();
    return;
  }
  const bool onScreen = Output && isExposed();
  // The cared-for copy follows every pass, also one before the window is on
  // the screen: its first exposure shows it.
  if (Cared()) {
    const QRegion region = CopyCared(BackBuffer, CaredFrame, changed, Care.Shift(), FrameBrightness());
    if (onScreen) Output->Put(CaredFrame, region);
  } else if (onScreen) {
    Output->Put(BackBuffer, changed.isEmpty() ? BackBuffer.rect() : changed);
  }
}

// The output shows one of two frames all the time: the back buffer itself,
// or, moved or dimmed, the cared-for copy (one memory the X server maps).
bool TScreenForm::Cared() const {
  return !PreviewWnd && (Care.Active() || Sleeping || FrameBrightness() < 100) && !CaredFrame.isNull();
}

// The night's brightness and the brightness variable's: the smaller.
int TScreenForm::Brightness() const { return qMin(Care.Brightness(), Vars.Level()); }

// Where the displays' own brightness follows, the frame is not dimmed too.
int TScreenForm::FrameBrightness() const { return LevelOnDisplay ? 100 : Brightness(); }

bool TScreenForm::Asleep() const { return Care.Asleep() || !Vars.On() || Brightness() == 0; }

void TScreenForm::ApplyLevel() {
  const int level = Brightness();
  if (level == AppliedLevel) return;
  AppliedLevel = level;
  LevelOnDisplay = Platform().DisplayLevel(level) && level < 100;
}

void TScreenForm::RestoreLevel() {
  if (AppliedLevel != 100) Platform().DisplayLevel(100);
  AppliedLevel = 100;
  LevelOnDisplay = false;
}

void TScreenForm::EnsureCaredFrame() {
  if (CaredFrame.size() == BackBuffer.size()) return;
  CaredFrame = NewSharedMemoryImage(BackBuffer.size());
  CaredFrame.fill(Qt::black);
}

void TScreenForm::PutOnOutput(const QRegion &region) { Output->Put(Cared() ? CaredFrame : BackBuffer, region); }

// Screen care is for the full-screen mode alone: the preview stays as it is.
// Started again after the dialog, the path goes on from where it stands.
void TScreenForm::StartCare() {
  if (PreviewWnd) return;
  Care.Start(Settings.PixelShift, Settings.NightFrom, Settings.NightTo, Settings.NightBrightness);
  ApplyLevel();
  if (Care.Active() || Asleep() || FrameBrightness() < 100) EnsureCaredFrame();
  if (Asleep())
    Sleep();
  else
    Wake();
}

// A step of the path, an edge of the night or a change of the screen's
// variables: the whole output is drawn anew once, from the frame as it is;
// once the screen is to be seen again, passes run again. While the dialog is
// up, and before the screen has started, the screen waits (StartCare).
void TScreenForm::CareChanged() {
  if (InDialog || PreviewWnd || (!Loop.Running() && !Sleeping)) return;
  ApplyLevel();
  if (Asleep() || FrameBrightness() < 100) EnsureCaredFrame();
  if (Asleep()) {
    Sleep();
  } else if (Sleeping) {
    Wake();
    StartLoop();
  } else if (Loop.Running() && FrameShown) {
    Present();
  }
}

// Nothing is left on the screen to see: the display goes off where the
// display server allows it, else the frame goes black, and no pass runs.
void TScreenForm::Sleep() {
  StopLoop();
  if (!Sleeping) {
    CaredFrame.fill(Qt::black);
    if (Output && isExposed()) Output->Put(CaredFrame, CaredFrame.rect());
  }
  Sleeping = true;
  Platform().DisplayPowerOff();
}

void TScreenForm::Wake() {
  if (!Sleeping) return;
  Sleeping = false;
  Platform().DisplayPowerOn();
}

bool TScreenForm::PreviewHostExists() const { return Host && Host->Exists(); }

void TScreenForm::PreviewGone() {
  StopLoop();
  QCoreApplication::exit(0);
}

// Where the pointer's place cannot be asked, the first place a window of
// ours learns from an event is where the count of pixels starts.
void TScreenForm::RememberMousePos() {
  MousePosKnown = Platform().PointerPlaceKnown();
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
  const bool stepAside = !Platform().DialogsShowOverFullScreen();
  InDialog = true;
  Wake();
  RestoreLevel();
  if (stepAside) hide();
  ConfigForm->ShowModalOver(this);
  if (stepAside && !CloseRequested) Platform().ShowFullScreenOn(this, screen());
  InDialog = false;
  QGuiApplication::restoreOverrideCursor();
  if (CloseRequested || !isVisible()) return;
  RememberMousePos();
  // What the settings file now says, after "&Ok" and "&Abbrechen" alike: a
  // cancelled edit does not linger on the screen, and added widgets render.
  // Without a wait: the widgets show what they knew, and the answers follow.
  LoadSettings({}, std::chrono::milliseconds(0));
  ComposeBaseLayer(BackBuffer, BackBuffer.width(), BackBuffer.height());
  GrabInput(true);
  StartCare();
  StartLoop();
}
