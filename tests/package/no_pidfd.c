/* Preloaded into the unit tests when they run under qemu-user (see
 * arm64_root.sh). Qt starts child processes with clone(CLONE_PIDFD) when the
 * kernel offers process file descriptors, which it finds out by asking
 * waitid(P_PIDFD). Under qemu-user the question reaches the host's kernel,
 * which says yes, but the emulator's clone refuses CLONE_PIDFD with EINVAL, so
 * every QProcess fails to start. Answering the question with EINVAL, as a
 * kernel without pidfds would, makes Qt start processes with plain fork(). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdarg.h>
#include <sys/syscall.h>

#define P_PIDFD_WHICH 3

long syscall(long number, ...) {
  static long (*next)(long, ...);
  long a[6];
  va_list args;
  va_start(args, number);
  for (int i = 0; i < 6; ++i) a[i] = va_arg(args, long);
  va_end(args);
  if (number == SYS_waitid && a[0] == P_PIDFD_WHICH) {
    errno = EINVAL;
    return -1;
  }
  if (!next) next = (long (*)(long, ...))dlsym(RTLD_NEXT, "syscall");
  return next(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}
