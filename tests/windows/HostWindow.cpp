// A window of another program for the screensaver's /p and /c modes to use,
// as the desktop's screen-saver settings offer one on Windows.
//
//   orvo-win-host X Y WIDTH HEIGHT SECONDS
//
// Shows a plain window with that client area at that place on the screen
// and prints "hwnd <decimal handle>" (the form /p and /c take). It paints
// nothing of its own, so what shows there is what another program drew. Every
// visible window that names it as owner is printed once ("owned <title>").
// After SECONDS it destroys its window, prints "destroyed" and ends.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <set>

namespace {

HWND Host = nullptr;
std::set<HWND> Reported;

BOOL CALLBACK ReportOwned(HWND window, LPARAM) {
  if (GetWindow(window, GW_OWNER) != Host || !IsWindowVisible(window) || !Reported.insert(window).second) return TRUE;
  wchar_t title[256] = {};
  GetWindowTextW(window, title, 256);
  std::printf("owned %ls\n", title);
  std::fflush(stdout);
  return TRUE;
}

LRESULT CALLBACK HostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
  case WM_ERASEBKGND:
    return 1; // left as the other program drew it
  case WM_PAINT: {
    PAINTSTRUCT paint;
    BeginPaint(window, &paint);
    EndPaint(window, &paint);
    return 0;
  }
  case WM_TIMER:
    EnumWindows(ReportOwned, 0);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: orvo-win-host X Y WIDTH HEIGHT SECONDS\n");
    return 2;
  }
  const int x = std::atoi(argv[1]), y = std::atoi(argv[2]), width = std::atoi(argv[3]), height = std::atoi(argv[4]);
  const DWORD seconds = DWORD(std::atoi(argv[5]));

  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = HostProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"OrvoWinHost";
  windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
  RegisterClassW(&windowClass);
  Host = CreateWindowExW(0, L"OrvoWinHost", L"orvo-win-host", WS_POPUP | WS_VISIBLE, x, y, width, height, nullptr,
                         nullptr, windowClass.hInstance, nullptr);
  if (!Host) {
    std::fprintf(stderr, "orvo-win-host: CreateWindowExW failed (%lu)\n", GetLastError());
    return 1;
  }
  std::printf("hwnd %llu\n", static_cast<unsigned long long>(reinterpret_cast<ULONG_PTR>(Host)));
  std::fflush(stdout);
  SetTimer(Host, 1, 200, nullptr);

  const DWORD end = GetTickCount() + seconds * 1000;
  MSG message;
  while (GetTickCount() < end) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  DestroyWindow(Host);
  std::printf("destroyed\n");
  std::fflush(stdout);
  return 0;
}
