#pragma once
// A frame output through Qt's backing store: on Wayland over the compositor's
// shared-memory buffers, on Windows over a GDI bitmap. Only the region that
// changed is copied and reported as damaged; the store keeps the rest of its
// buffer from the frame before.

#include "app/Platform.h"

#include <QBackingStore>

class TBackingStoreOutput : public TFrameOutput {
public:
  explicit TBackingStoreOutput(QWindow *window);
  void Put(const QImage &frame, const QRegion &region) override;

private:
  QWindow *Window;
  QBackingStore Store;
};

// Fills the whole of an exposed window with black through a backing store
// made on first use (where the system does not fill it itself).
void FillBlack(QWindow *window, std::unique_ptr<QBackingStore> &store);
