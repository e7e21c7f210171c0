// The preview host on Windows: a frame scaled into a window by its handle,
// read back from the window, and the window's end seen (run under Wine by
// scripts/windows.sh; scripts/windows.sh also tries the .scr with the window
// of another process).
#include "app/HostWindow.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>
#include <windows.h>

namespace {

// A window that paints nothing of its own over what the host draws.
HWND NewPlainWindow(int width, int height) {
  static const bool registered = [] {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"OrvoPreviewHostTest";
    return RegisterClassW(&windowClass) != 0;
  }();
  if (!registered) return nullptr;
  return CreateWindowExW(0, L"OrvoPreviewHostTest", L"", WS_POPUP | WS_VISIBLE, 10, 10, width, height,
                         nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
}

quint32 IdOf(HWND window) { return quint32(reinterpret_cast<quintptr>(window)); }

COLORREF PixelOf(HWND window, int x, int y) {
  const HDC dc = GetDC(window);
  const COLORREF pixel = GetPixel(dc, x, y);
  ReleaseDC(window, dc);
  return pixel;
}

} // namespace

TEST(PreviewHost, DrawsTheFrameScaledIntoTheWindowAndSeesItGo) {
  const HWND window = NewPlainWindow(160, 128);
  ASSERT_TRUE(window);
  THostWindow host(IdOf(window));
  ASSERT_TRUE(host.Exists());
  bool gone = false;
  QObject::connect(&host, &THostWindow::Gone, [&gone] { gone = true; });

  QImage frame(1280, 1024, QImage::Format_ARGB32_Premultiplied);
  frame.fill(QColor(30, 60, 200));
  QPainter(&frame).fillRect(0, 512, 1280, 512, QColor(220, 40, 40));
  ASSERT_TRUE(host.Draw(frame));
  EXPECT_EQ(PixelOf(window, 80, 30), RGB(30, 60, 200)) << "the upper half";
  EXPECT_EQ(PixelOf(window, 80, 100), RGB(220, 40, 40)) << "the lower half";

  DestroyWindow(window);
  const QDeadlineTimer deadline(10000);
  while (!gone && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  EXPECT_TRUE(gone);
  EXPECT_FALSE(host.Exists());
  EXPECT_FALSE(host.Draw(frame));
}

TEST(PreviewHost, AHandleThatNamesNoWindowDoesNotExist) {
  const HWND destroyed = NewPlainWindow(10, 10);
  ASSERT_TRUE(destroyed);
  DestroyWindow(destroyed);
  const struct {
    const char *name;
    quint32 id;
  } cases[] = {
      {"none", 0},
      {"never a window", 4242},
      {"a window destroyed before", IdOf(destroyed)},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(THostWindow(c.id).Exists());
  }
}
