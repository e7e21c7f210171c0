#pragma once
// Black windows over every screen but the dashboard's while the screensaver
// runs full screen. They follow screens plugged in and removed while it runs
// and pass their key and mouse input on to the dashboard's window, which
// decides what ends the screensaver.
//
// On X11 nothing is ever drawn into them: each has a black background, which
// the server paints itself wherever the window comes into view, so a blank
// screen costs no image memory at all. On Wayland each is filled black once
// when it is shown (TBlackFill).

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>

class QScreen;
class QWindow;
class TBlankWindow;

class TBlankScreens : public QObject {
  Q_OBJECT
public:
  // Key and mouse events on a blank window go to `inputTarget`.
  explicit TBlankScreens(QWindow *inputTarget);
  ~TBlankScreens() override;

  // Covers every screen but `dashboard`, and from now on every screen added.
  void Show(QScreen *dashboard);
  // Takes the blank windows away and stops following the screens.
  void Hide();

private:
  void Cover(QScreen *screen);
  void Release(QScreen *screen);
  void DeleteWhenIdle(TBlankWindow *window);

  QWindow *Target;
  QPointer<QScreen> Dashboard;
  QHash<QScreen *, QWindow *> Windows;
  QSet<TBlankWindow *> Retiring; // released, deleted once no event of theirs is being handled
};
