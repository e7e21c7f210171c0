#include "app/InstanceLink.h"

#include <QLocalSocket>
#include <chrono>
#include <memory>
#include <windows.h>

#include <sddl.h>

namespace {

constexpr int WaitMs = InstanceAnswerMs;
constexpr char Query = 'Q';

using TClock = std::chrono::steady_clock;

struct THandleCloser {
  void operator()(HANDLE handle) const {
    if (handle && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};
using THandle = std::unique_ptr<void, THandleCloser>;

DWORD MsLeft(TClock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now()).count();
  return left > 0 ? DWORD(left) : 0;
}

TClock::time_point StepDeadline() { return TClock::now() + std::chrono::milliseconds(WaitMs); }

// The user a process runs as, as its token names it; empty when the process
// cannot be asked (another user's process usually cannot).
std::unique_ptr<char[]> TokenUserOf(HANDLE process) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return {};
  const THandle owned(token);
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  if (size == 0) return {};
  auto buffer = std::make_unique<char[]>(size);
  if (!GetTokenInformation(token, TokenUser, buffer.get(), size, &size)) return {};
  return buffer;
}

PSID SidOf(const std::unique_ptr<char[]> &tokenUser) {
  return reinterpret_cast<TOKEN_USER *>(tokenUser.get())->User.Sid;
}

bool ProcessIsSameUser(ULONG pid) {
  static const std::unique_ptr<char[]> own = TokenUserOf(GetCurrentProcess());
  const THandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!own || !process) return false;
  const std::unique_ptr<char[]> theirs = TokenUserOf(process.get());
  return theirs && EqualSid(SidOf(own), SidOf(theirs));
}

// Named pipes are one namespace for the whole machine: the name carries the
// user's SID so that each user's instances find each other and no one else's.
QString PipeName() {
  const std::unique_ptr<char[]> own = TokenUserOf(GetCurrentProcess());
  LPWSTR text = nullptr;
  if (!own || !ConvertSidToStringSidW(SidOf(own), &text)) return {};
  const QString sid = QString::fromWCharArray(text);
  LocalFree(text);
  return QStringLiteral("orvotron-screensaver-") + sid;
}

// One overlapped read or write that gives up at the deadline; the pipe was
// opened for overlapped use, so nothing waits on an instance that hangs.
bool Transfer(HANDLE pipe, char *byte, bool write, TClock::time_point deadline) {
  const THandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event) return false;
  OVERLAPPED overlapped{};
  overlapped.hEvent = event.get();
  DWORD done = 0;
  const BOOL started =
      write ? WriteFile(pipe, byte, 1, nullptr, &overlapped) : ReadFile(pipe, byte, 1, nullptr, &overlapped);
  if (!started && GetLastError() != ERROR_IO_PENDING) return false;
  if (WaitForSingleObject(event.get(), MsLeft(deadline)) != WAIT_OBJECT_0) {
    CancelIo(pipe);
    GetOverlappedResult(pipe, &overlapped, &done, TRUE); // the buffer is ours again only after this
    return false;
  }
  return GetOverlappedResult(pipe, &overlapped, &done, FALSE) && done == 1;
}

} // namespace

QString InstanceSocketPath() { return PipeName(); }

// A pipe name holds no file that could be left behind or squatted in our
// folder; a name another user holds only makes our listen fail, and the
// instance then runs unchecked as it would without a private folder.
bool InstanceSocketBlocked() { return false; }

// Win32 calls rather than QLocalSocket: this runs before the application
// object exists, where Qt's notifiers and timers do not work.
int AskRunningInstance(bool *ours) {
  if (ours) *ours = false;
  const QString name = PipeName();
  if (name.isEmpty()) return -1;
  const std::wstring path = (QStringLiteral("\\\\.\\pipe\\") + name).toStdWString();
  const TClock::time_point deadline = StepDeadline();
  THandle pipe;
  for (;;) {
    pipe.reset(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OVERLAPPED, nullptr));
    if (pipe.get() != INVALID_HANDLE_VALUE) break;
    pipe.release();
    // Every instance of the pipe busy with another newcomer: wait for one.
    if (GetLastError() != ERROR_PIPE_BUSY || MsLeft(deadline) == 0) return -1;
    WaitNamedPipeW(path.c_str(), qMax<DWORD>(1, MsLeft(deadline)));
  }
  ULONG server = 0;
  if (!GetNamedPipeServerProcessId(pipe.get(), &server) || !ProcessIsSameUser(server)) return -1;
  char byte = Query;
  if (!Transfer(pipe.get(), &byte, true, StepDeadline())) return -1;
  if (!Transfer(pipe.get(), &byte, false, StepDeadline())) return -1;
  if (byte == '1') return 1;
  return byte == '0' ? 0 : -1;
}

bool PeerIsSameUser(const QLocalSocket &socket) {
  ULONG client = 0;
  const auto pipe = reinterpret_cast<HANDLE>(socket.socketDescriptor());
  return GetNamedPipeClientProcessId(pipe, &client) && ProcessIsSameUser(client);
}

// An instance that crashed leaves no name behind: the pipe goes with the
// last handle to it.
bool TInstanceServer::Listen() {
  const QString name = InstanceSocketPath();
  if (name.isEmpty()) return Held = false;
  const bool listening = Server.listen(name);
  Held = !listening && Server.serverError() == QAbstractSocket::AddressInUseError;
  return listening;
}
