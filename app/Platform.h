#pragma once
// What differs between the display servers the screensaver runs on, behind
// one interface: how a window covers a monitor, how a composed frame reaches
// a window (TFrameOutput), how a window shows black, and how the displays'
// power goes off and on. One implementation per display server, each in a
// file pair of its own, chosen once from the platform Qt runs on
// (PlatformChoice*.cpp); everything else in the program is the same on all.
//
// X11 (PlatformX11): frames go from shared memory to the server by reference
// (MIT-SHM), windows are placed where we say and take the keyboard and
// pointer, DPMS turns the displays off.
// Wayland (PlatformWayland): frames go through Qt's backing store
// (shared-memory buffers the compositor reads), a window asks to be full
// screen on an output, nothing can be grabbed (a full-screen window has the
// input while it is on top, and the pointer's place is known only once it
// moves over a window); wlroots compositors turn outputs off through their
// output power protocol.
// Windows (PlatformWin): frames go through Qt's backing store (GDI), windows
// are placed where we say, topmost, and other programs' windows are named by
// HWND.
// Any other platform of Qt's (offscreen, for tests) gets TQtPlatform, which
// does everything through Qt alone.

#include <QCursor>
#include <QImage>
#include <QRegion>
#include <QSize>
#include <memory>

class QScreen;
class QWindow;

class TFrameOutput {
public:
  virtual ~TFrameOutput() = default;
  // Copies the parts of the opaque `frame` inside `region` to the same place
  // in the window and shows them.
  virtual void Put(const QImage &frame, const QRegion &region) = 0;
};

// A window that shows nothing but black, as cheaply as the platform allows.
class TBlackFill {
public:
  virtual ~TBlackFill() = default;
  // Call on every expose event of the window.
  virtual void Exposed() = 0;
};

class TPlatform {
public:
  virtual ~TPlatform() = default;

  // Shows `window` over the whole of `screen`, above everything else.
  virtual void ShowFullScreenOn(QWindow *window, QScreen *screen) = 0;

  // The size in pixels of a frame that fills `screen`.
  virtual QSize FramePixels(const QScreen *screen) const = 0;
  // The size of the layout on `screen` where the settings name no design
  // size: the frame's own pixels where frames are shown unscaled, the
  // screen's logical size where the display server scales windows by the
  // output's scale (the frame then has that many times its pixels, and the
  // widgets draw at that resolution).
  virtual QSize LayoutPixels(const QScreen *screen) const { return FramePixels(screen); }

  // Whether another program's window can be named by an id (the preview's
  // host, the dialog's owner).
  virtual bool ForeignWindowsExist() const = 0;

  // Makes the window `dialog` owned by another program's window, named by its
  // id, for as long as the returned token lives: it stays above that window
  // and goes with it. Nothing where there is no such window.
  virtual std::shared_ptr<void> OwnByForeignWindow(QWindow *dialog, quint32 ownerId) = 0;

  // Whether windows may take the keyboard and pointer for themselves.
  virtual bool CanGrabInput() const = 0;

  // Whether a dialog shown over a full-screen window gets the keyboard.
  virtual bool DialogsShowOverFullScreen() const = 0;

  // Whether the pointer's place can be asked at any time, or only learnt
  // from the events of a window it moves over.
  virtual bool PointerPlaceKnown() const = 0;

  // Turns off the displays the program covers where the display server can,
  // and returns whether it did; they stay off until DisplayPowerOn.
  virtual bool DisplayPowerOff() = 0;
  // Turns them on again as they were found; nothing when DisplayPowerOff
  // did not turn them off.
  virtual void DisplayPowerOn() = 0;
  // Sets the displays' own brightness (a backlight) to `percent` of full;
  // 100 puts back what was found. Whether a display took it: where none
  // did, the frame itself is to be dimmed.
  virtual bool DisplayLevel(int percent) { return percent == 100; }

  // The pointer's look over the dashboard and the blank screens: none.
  virtual QCursor NoCursor() const { return QCursor(Qt::BlankCursor); }

  // The output of a window that is on the screen (exposed).
  virtual std::unique_ptr<TFrameOutput> NewFrameOutput(QWindow *window) = 0;

  // The black of a window; made once the window has its flags.
  virtual std::unique_ptr<TBlackFill> NewBlackFill(QWindow *window) = 0;
};

// The platform Qt runs on; chosen at the first call, once the application
// object exists.
TPlatform &Platform();

// Before the application exists, for the full-screen mode: whatever the
// platform will be, no window then has a frame of its own, and none is
// scaled behind our back.
void PrepareForFullScreen();
