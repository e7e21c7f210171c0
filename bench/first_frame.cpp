// Starts a program and prints how long it took until its first readable frame
// was on the X screen: until a rectangle of the root window holds enough
// bright pixels (the white digits of a clock, the face of xclock).
//   first_frame [--grim] X Y W H MIN_BRIGHT -- PROGRAM [ARGS...]
// Prints "PID SECONDS" and leaves the program running; SECONDS is -1 when no
// such frame came within 20 s. The screen is read every 2 ms; with --grim it
// is a Wayland compositor's, read by grim (one capture of the rectangle takes
// a few milliseconds more).

#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

struct Area {
  int x, y, width, height;
};

// Pixels of `area` whose mean of red, green and blue is over 180.
int BrightPixels(xcb_connection_t *conn, xcb_window_t root, const Area &area) {
  auto *reply = xcb_get_image_reply(conn,
                                    xcb_get_image(conn, XCB_IMAGE_FORMAT_Z_PIXMAP, root, area.x, area.y,
                                                  area.width, area.height, ~0u),
                                    nullptr);
  if (!reply) return 0;
  const auto *pixels = reinterpret_cast<const unsigned char *>(xcb_get_image_data(reply));
  const int count = xcb_get_image_data_length(reply) / 4;
  int bright = 0;
  for (int i = 0; i < count; ++i) {
    const unsigned char *p = pixels + 4 * i;
    if (p[0] + p[1] + p[2] > 3 * 180) ++bright;
  }
  free(reply);
  return bright;
}

// The same count from a Wayland compositor's screen, through grim's binary
// PPM output.
int BrightPixelsGrim(const Area &area) {
  char command[128];
  std::snprintf(command, sizeof command, "grim -t ppm -g '%d,%d %dx%d' - 2>/dev/null", area.x, area.y, area.width,
                area.height);
  FILE *pipe = popen(command, "r");
  if (!pipe) return 0;
  int width = 0, height = 0, max = 0;
  int bright = 0;
  if (std::fscanf(pipe, "P6 %d %d %d", &width, &height, &max) == 3 && std::fgetc(pipe) != EOF) {
    unsigned char p[3];
    for (long i = 0; i < long(width) * height && std::fread(p, 1, 3, pipe) == 3; ++i)
      if (p[0] + p[1] + p[2] > 3 * 180) ++bright;
  }
  pclose(pipe);
  return bright;
}

pid_t Launch(char **argv) {
  const pid_t pid = fork();
  if (pid == 0) {
    // Not our output: whoever reads it (a shell's $(...)) would wait for the
    // program to end.
    const int quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, STDOUT_FILENO);
    dup2(quiet, STDERR_FILENO);
    execvp(argv[0], argv);
    std::perror(argv[0]);
    _exit(127);
  }
  return pid;
}

} // namespace

int main(int argc, char **argv) {
  const bool grim = argc > 1 && std::strcmp(argv[1], "--grim") == 0;
  if (grim) {
    argv[1] = argv[0];
    ++argv;
    --argc;
  }
  if (argc < 8 || std::strcmp(argv[6], "--") != 0) {
    std::fprintf(stderr, "usage: %s [--grim] X Y W H MIN_BRIGHT -- PROGRAM [ARGS...]\n", argv[0]);
    return 2;
  }
  const Area area{std::atoi(argv[1]), std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4])};
  const int wanted = std::atoi(argv[5]);
  xcb_connection_t *conn = grim ? nullptr : xcb_connect(nullptr, nullptr);
  if (!grim && xcb_connection_has_error(conn)) {
    std::fprintf(stderr, "first_frame: cannot open the display\n");
    return 2;
  }
  const xcb_window_t root = grim ? 0 : xcb_setup_roots_iterator(xcb_get_setup(conn)).data->root;
  const Clock::time_point start = Clock::now();
  const pid_t pid = Launch(argv + 7);
  double seconds = -1;
  while (Clock::now() - start < std::chrono::seconds(20)) {
    if ((grim ? BrightPixelsGrim(area) : BrightPixels(conn, root, area)) >= wanted) {
      seconds = std::chrono::duration<double>(Clock::now() - start).count();
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  std::printf("%d %.3f\n", int(pid), seconds);
  if (conn) xcb_disconnect(conn);
  return seconds < 0 ? 1 : 0;
}
