#include "app/PlatformQt.h"

#include "app/BackingStoreOutput.h"

#include <QPointer>
#include <QScreen>
#include <QWindow>

namespace {

// Filled once per exposure through a backing store made on first use.
class TStoreBlackFill : public TBlackFill {
public:
  explicit TStoreBlackFill(QWindow *window) : Window(window) {}
  void Exposed() override { FillBlack(Window, Store); }

private:
  QWindow *Window;
  std::unique_ptr<QBackingStore> Store;
};

} // namespace

void TQtPlatform::ShowFullScreenOn(QWindow *window, QScreen *screen) {
  window->setScreen(screen);
  window->setGeometry(screen->geometry());
  window->show();
}

QSize TQtPlatform::FramePixels(const QScreen *screen) const { return screen->geometry().size(); }

// Qt's own ownership: the foreign window becomes the dialog's transient
// parent; the window object is released with the token.
std::shared_ptr<void> TQtPlatform::OwnByForeignWindow(QWindow *dialog, quint32 ownerId) {
  if (!ownerId) return {};
  std::shared_ptr<QWindow> owner(QWindow::fromWinId(ownerId));
  dialog->setTransientParent(owner.get());
  QPointer<QWindow> owned(dialog);
  return std::shared_ptr<void>(nullptr, [owned, owner](void *) {
    if (owned) owned->setTransientParent(nullptr);
  });
}

std::unique_ptr<TFrameOutput> TQtPlatform::NewFrameOutput(QWindow *window) {
  return std::make_unique<TBackingStoreOutput>(window);
}

std::unique_ptr<TBlackFill> TQtPlatform::NewBlackFill(QWindow *window) {
  return std::make_unique<TStoreBlackFill>(window);
}
