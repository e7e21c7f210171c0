#pragma once
// The full-screen window of the screensaver and owner of the display loop. It
// holds the back buffer every frame is composed into, shows it on the screen
// (or scales it into a preview host window) and ends the screensaver on input.
// Full screen, it keeps every other screen black (TBlankScreens).
//
// Frames go from the back buffer to the display server through the
// platform's TFrameOutput, and only the parts that changed: on X11 straight
// from the shared back buffer, so a running screen costs no copy at all; on
// Wayland one copy of what changed into Qt's backing store.

#include "app/BlankScreens.h"
#include "app/CareClock.h"
#include "render/ScreenVariables.h"
#include "app/Platform.h"
#include "app/ScreenLoop.h"

#include <QHash>
#include <QImage>
#include <QPoint>
#include <QRegion>
#include <QWindow>
#include <memory>

class QEventLoop;
class THostWindow;
class TWidget;

class TScreenForm : public QWindow {
  Q_OBJECT
public:
  TScreenForm();
  ~TScreenForm() override;

  // Shows the form and returns once it has closed.
  void ShowModal();

  void StartLoop();
  void StopLoop();
  // Puts the changed part of BackBuffer on the output (all of it by default).
  void Present(const QRegion &changed = QRegion());
  void RememberMousePos();
  void SetPreviewWnd(quint32 windowId);
  bool PreviewHostExists() const;

  QImage BackBuffer;
  quint32 PreviewWnd = 0;
  QPoint LastMousePos;
  bool MousePosKnown = false;

signals:
  // A pass of the display loop has put its frame on the output.
  void PassEnded();

protected:
  bool event(QEvent *event) override;
  void exposeEvent(QExposeEvent *event) override;
  void showEvent(QShowEvent *event) override;
  void closeEvent(QCloseEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;

private:
  void FormShow();
  void ShowChanges();
  void OpenConfiguration();
  void PointerAt(QPoint globalPos);
  void PreviewGone();
  void GrabInput(bool grab);
  QRegion ChangedRegion();
  QRegion ComposeChanges();
  void StartCare();
  void CareChanged();
  int Brightness() const;
  int FrameBrightness() const;
  bool Asleep() const;
  void ApplyLevel();
  void RestoreLevel();
  void EnsureCaredFrame();
  void Sleep();
  void Wake();
  bool Cared() const;
  void PutOnOutput(const QRegion &region);

  bool CloseRequested = false;
  bool GrabPending = false;
  bool PointerChecked = false; // the pointer's place was compared once the window was on the screen
  bool InDialog =
      false; // the dialog is up (and, where it would keep the keyboard from it, this window hidden)
  bool FrameShown = false;               // the output shows the frame of the widgets as they are
  QHash<const TWidget *, QRect> DrawnAt; // where each widget's surface was at the last pass
  bool Sleeping = false;                 // the night at brightness 0: no passes, the display off or black
  QImage CaredFrame; // what the output shows while the frame is moved or dimmed: BackBuffer, cared for
  QEventLoop *ModalLoop = nullptr;
  std::unique_ptr<TFrameOutput> Output;        // how frames reach this window on the screen
  std::unique_ptr<THostWindow> Host;           // the preview's host window
  TBlankScreens Blanks{this};                  // the screens beside the dashboard's, while full screen
  TScreenLoop Loop{[this] { ShowChanges(); }}; // when passes run
  TCareClock Care;                             // where the frame stands and how bright it is, full screen
  TScreenVariables Vars;                       // whether the home's variables want the screen on, how bright
  int AppliedLevel = 100;                      // the brightness last asked of the displays
  bool LevelOnDisplay = false;                 // the displays' own brightness took it: the frame stays undimmed
};

extern TScreenForm *ScreenForm;
