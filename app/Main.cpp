#include "app/Main.h"

#include "app/EndSignals.h"
#include "app/Platform.h"
#include "app/Screen.h"
#include "dialog/ConfigForm.h"
#include "render/Background.h"
#include "render/ConnectionTimer.h"
#include "resources/ResourceFonts.h"
#include "settings/Configuration.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QMessageBox>
#include <cstdio>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

// Every second the clock draws a new screen-wide strip and the loop copies
// what it is about to change: buffers of up to a few MB, made and dropped
// again and again. glibc would hand such memory back to the system after
// each of them and fault it in afresh a second later (at 3840 x 2160 that
// was most of the program's running cost). Blocks up to 4 MiB therefore come
// from the heap, which keeps up to 8 MiB free at its top; larger ones (a
// decoded photo) are still mapped and returned whole.
void KeepFrameMemory() {
#ifdef __GLIBC__
  mallopt(M_MMAP_THRESHOLD, 4 << 20);
  mallopt(M_TRIM_THRESHOLD, 8 << 20);
#endif
}

// Not modal: the load goes on behind it, and a box hidden under the
// full-screen window must not hold up the screensaver or its input.
void ShowErrorBox(const QString &message) {
  auto *box = new QMessageBox(QMessageBox::Critical, QStringLiteral("Orvotron Screensaver"), message);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowFlag(Qt::WindowStaysOnTopHint);
  box->setModal(false);
  box->show();
}

} // namespace

TMainForm::TMainForm(QStringList args)
    : Args(std::move(args)), Instance([this] { return InstanceQuery(); }) {}

bool TMainForm::FormCreate() {
  if (!ClaimInstance()) return false;
  QMetaObject::invokeMethod(this, &TMainForm::StartUp, Qt::QueuedConnection);
  return true;
}

// Instances started at the same moment all found nobody to ask; the first to
// listen is the running one, and every other asks it now, as a newcomer
// does: it stays or gives way by the same rule, until one listens. One of
// ours busy starting is asked again until it answers (MaxClaimMs at most);
// another program that holds the name and lets two whole questions go
// unanswered is a squatter: as before, this one then runs without the check.
bool TMainForm::ClaimInstance() {
  QElapsedTimer claiming;
  claiming.start();
  int unanswered = 0;
  while (!Instance.Listen()) {
    if (!Instance.NameHeld()) return true; // nowhere to listen: no check, as ever
    QElapsedTimer asking;
    asking.start();
    bool ours = false;
    const int reply = AskRunningInstance(&ours);
    if (reply == 1) return false;
    // A question that was let go unanswered took its whole deadline (give or
    // take the clocks' rounding); one refused or cut off returns at once.
    if (reply < 0 && !ours && asking.elapsed() >= InstanceAnswerMs / 2) ++unanswered;
    if (unanswered >= 2 || claiming.elapsed() > MaxClaimMs) return true;
    QThread::msleep(10); // the instance that gave way closes its endpoint
  }
  return true;
}

// An instance started with exactly "/s" (as the system starts a screensaver)
// stays; any other gives way to the newcomer.
int TMainForm::InstanceQuery() {
  if (!Args.isEmpty() && Args[0] == QStringLiteral("/s")) return 1;
  QMetaObject::invokeMethod(this, &TMainForm::Close, Qt::QueuedConnection);
  return 0;
}

void TMainForm::Close() {
  Instance.Close();
  QCoreApplication::exit(0);
}

void TMainForm::StartUp() {
  const TCommand command = ParseCommandLine(Args);
  switch (command.Mode) {
  case TMode::FullScreen:
    ScreenForm->ShowModal();
    break;
  case TMode::Config:
    ConfigForm->ShowModalToNative([host = HostForDialog(command.Handle)](QWindow *dialog) {
      return Platform().OwnByForeignWindow(dialog, host);
    });
    break;
  case TMode::Preview:
    RunPreview(command.Handle);
    return; // runs until the host window is gone or a newcomer takes over
  case TMode::None:
    break;
  }
  Close();
}

// Where a program cannot name another program's window (Wayland), the dialog
// shows as a window of its own.
quint32 TMainForm::HostForDialog(quint32 windowId) {
  if (!windowId || Platform().ForeignWindowsExist()) return windowId;
  std::fputs("orvotron-screensaver: Wayland has no foreign window ids; the host window id is ignored\n",
             stderr);
  return 0;
}

void TMainForm::RunPreview(quint32 windowId) {
  // The host of a preview is another program's window, named by its id;
  // where there are no such ids, there is nothing to draw into.
  if (!Platform().ForeignWindowsExist()) {
    std::fputs("orvotron-screensaver: no preview on Wayland: it has no foreign window ids\n", stderr);
    Instance.Close();
    QCoreApplication::exit(1);
    return;
  }
  ScreenForm->SetPreviewWnd(windowId);
  // A host that is not there to begin with ends the preview as one that goes
  // away does; otherwise nothing would ever end it.
  if (!ScreenForm->PreviewHostExists()) {
    Close();
    return;
  }
  LoadSettings();
  ComposeBaseLayer(ScreenForm->BackBuffer, ScreenForm->BackBuffer.width(), ScreenForm->BackBuffer.height());
  ScreenForm->StartLoop();
}

int RunScreensaver(int argc, char **argv) {
  QStringList args;
  for (int i = 1; i < argc; ++i)
    args << QString::fromLocal8Bit(argv[i]);
  // The running instance is asked first, whatever the arguments: it decides
  // whether it stays. An argument that names no mode then ends this one at
  // once, before a window is made.
  if (AskRunningInstance() == 1) return 0;
  if (ParseCommandLine(args).Mode == TMode::None) return 0;
  // With nowhere to listen, no newcomer could ask this one to give way.
  if (InstanceSocketBlocked()) return 1;

  KeepFrameMemory();
  if (ParseCommandLine(args).Mode == TMode::FullScreen) PrepareForFullScreen();
  QApplication app(argc, argv);
  app.setQuitOnLastWindowClosed(false);

  RegisterResourceFonts();
  ReportSettingsError = ShowErrorBox;
  CreateConnectionTimer();
  TMainForm mainForm(args);
  TScreenForm screen;
  ScreenForm = &screen;
  SetWidgetScreen(&screen.BackBuffer);
  TConfigForm config;
  ConfigForm = &config;
  // Ended from outside as by input: the loops end, and the screen form's end
  // turns the displays on again.
  OnEndSignals([] { QCoreApplication::exit(0); });
  if (!mainForm.FormCreate()) return 0;
  const int code = app.exec();
  WidgetList.Clear();
  DestroyConnectionTimer();
  ConfigForm = nullptr;
  ScreenForm = nullptr;
  return code;
}
