#pragma once
// What differs between the display servers the screensaver runs on, in one
// place: which server Qt draws on, how a window covers a monitor, and how a
// composed frame reaches a window (TFrameOutput). Everything else in the
// program is the same on all of them.
//
// X11: frames go from shared memory to the server by reference (MIT-SHM),
// windows are placed where we say and take the keyboard and pointer.
// Wayland: frames go through Qt's backing store (shared-memory buffers the
// compositor reads), a window asks to be full screen on an output, and
// nothing can be grabbed: a full-screen window has the input while it is on
// top, and the pointer's place is known only once it moves over a window.
// Windows: frames go through Qt's backing store (GDI), windows are placed
// where we say, topmost, and other programs' windows are named by HWND.
//
// PlatformLinux.cpp answers for X11 and Wayland, PlatformWin.cpp for Windows.

#include <QImage>
#include <QRegion>
#include <QSize>
#include <memory>

class QScreen;
class QWindow;

// Shows `window` over the whole of `screen`, above everything else.
void ShowFullScreenOn(QWindow *window, QScreen *screen);

// The size in pixels of a frame that fills `screen`. On X11 the screen's own
// pixels, whatever scale factor Qt applies to its windows (QT_SCALE_FACTOR
// and the like): frames go to the server unscaled. Elsewhere the window's
// size as Qt gives it.
QSize FramePixels(const QScreen *screen);

// Before the application exists, for the full-screen mode: no window then has
// a frame of its own.
void PrepareForFullScreen();

// Whether another program's window can be named by an id (the preview's
// host, the dialog's owner): on X11 and Windows, not on Wayland.
bool ForeignWindowsExist();

// Makes the window `dialog` owned by another program's window, named by its
// id, for as long as the returned token lives: it stays above that window and
// goes with it. Nothing where there is no such window.
std::shared_ptr<void> OwnByForeignWindow(QWindow *dialog, quint32 ownerId);

// Whether windows may take the keyboard and pointer for themselves.
bool CanGrabInput();

// Whether a dialog shown over a full-screen window gets the keyboard. A
// Wayland compositor (sway among them) keeps the focus on a full-screen
// window and shows other windows of the output behind it or unfocused.
bool DialogsShowOverFullScreen();

// Whether the pointer's place can be asked at any time, or only learnt from
// the events of a window it moves over.
bool PointerPlaceKnown();

// Turns the displays off where the display server can (X11 with DPMS) and
// returns whether it did; they stay off until DisplayPowerOn or any input.
// Elsewhere (Wayland, a server without DPMS) nothing happens.
bool DisplayPowerOff();
// Turns them on again and leaves DPMS enabled or disabled as it was found;
// nothing when DisplayPowerOff did not turn them off.
void DisplayPowerOn();

class TFrameOutput {
public:
  virtual ~TFrameOutput() = default;
  // Copies the parts of the opaque `frame` inside `region` to the same place
  // in the window and shows them.
  virtual void Put(const QImage &frame, const QRegion &region) = 0;
};

// The output of a window that is on the screen (exposed).
std::unique_ptr<TFrameOutput> NewFrameOutput(QWindow *window);

// A window that shows nothing but black, cheaply: on X11 the server paints it
// itself (no image memory at all); elsewhere (Wayland, Windows) it is filled
// once per exposure.
class TBlackFill {
public:
  explicit TBlackFill(QWindow *window);
  ~TBlackFill();
  // Call on every expose event of the window.
  void Exposed();

private:
  QWindow *Window;
  std::unique_ptr<class QBackingStore> Store;
};
