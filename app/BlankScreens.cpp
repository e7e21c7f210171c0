#include "app/BlankScreens.h"

#include "app/Platform.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <memory>

class TBlankWindow : public QWindow {
public:
  TBlankWindow(QScreen *screen, QWindow *target) : QWindow(screen), Target(target) {
    setTitle(QStringLiteral("BlankScreen"));
    setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
             Qt::X11BypassWindowManagerHint | Qt::WindowDoesNotAcceptFocus);
    setCursor(Platform().NoCursor());
    setGeometry(screen->geometry());
    Black = Platform().NewBlackFill(this);
  }

protected:
  // While the dashboard's window holds the keyboard and pointer, input never
  // comes here; before it has taken them, or where it could not, the same
  // input must end the screensaver on every screen.
  bool event(QEvent *event) override {
    ++Handling;
    const bool handled = Handle(event);
    --Handling;
    return handled;
  }

public:
  // Events of this window being handled, here or further up the stack (a
  // key forwarded from here opens the dialog, whose loop runs meanwhile).
  int Handling = 0;

private:
  bool Handle(QEvent *event) {
    switch (event->type()) {
    case QEvent::Expose:
      Black->Exposed();
      return QWindow::event(event);
    case QEvent::KeyPress:
    case QEvent::Enter:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
      return QCoreApplication::sendEvent(Target, event);
    default:
      return QWindow::event(event);
    }
  }

private:
  QWindow *Target;
  std::unique_ptr<TBlackFill> Black; // made once the window has its flags
};

TBlankScreens::TBlankScreens(QWindow *inputTarget) : Target(inputTarget) {}

TBlankScreens::~TBlankScreens() {
  qDeleteAll(Windows);
  qDeleteAll(Retiring);
}

void TBlankScreens::Show(QScreen *dashboard) {
  Hide();
  Dashboard = dashboard;
  connect(qGuiApp, &QGuiApplication::screenAdded, this, &TBlankScreens::Cover);
  connect(qGuiApp, &QGuiApplication::screenRemoved, this, &TBlankScreens::Release);
  for (QScreen *screen : QGuiApplication::screens())
    Cover(screen);
}

void TBlankScreens::Hide() {
  disconnect(qGuiApp, nullptr, this, nullptr);
  const QList<QScreen *> covered = Windows.keys();
  for (QScreen *screen : covered)
    Release(screen);
}

// A new primary screen keeps its blank window: the dashboard stays where it
// started, and every other screen stays covered.
void TBlankScreens::Cover(QScreen *screen) {
  if (screen == Dashboard || Windows.contains(screen)) return;
  auto *window = new TBlankWindow(screen, Target);
  connect(screen, &QScreen::geometryChanged, window,
          [window, screen] { Platform().ShowFullScreenOn(window, screen); });
  Windows.insert(screen, window);
  Platform().ShowFullScreenOn(window, screen);
}

void TBlankScreens::Release(QScreen *screen) {
  QWindow *window = Windows.take(screen);
  if (!window) return;
  window->hide();
  DeleteWhenIdle(static_cast<TBlankWindow *>(window));
}

// Never while the window is handling an event: the move that ended the
// screensaver, or the key that opened the dialog, may be what led here.
// Not deleteLater(): a monitor removed while the screensaver's own event
// loop runs posted a deletion that loop never carried out, and every replug
// kept one more X window.
void TBlankScreens::DeleteWhenIdle(TBlankWindow *window) {
  Retiring.insert(window);
  QTimer::singleShot(window->Handling ? 100 : 0, window, [this, window] {
    if (window->Handling) {
      DeleteWhenIdle(window);
      return;
    }
    Retiring.remove(window);
    delete window;
  });
}
