// Desktop change: makes small, known changes to an X server's screen on
// request, for the update-latency measurement. It connects to $DISPLAY once;
// for each line "X Y W H" read from standard input it fills that box of the
// root window with the next of two colours, waits until the X server has
// drawn it (XSync: the server has processed the request, so a VNC server
// behind that X server has seen the change), and prints the CLOCK_MONOTONIC
// time of that moment in seconds (the clock of Python's time.monotonic).
#include <X11/Xlib.h>

#include <cstdio>
#include <ctime>

int main() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "desktop_change: cannot open the display\n");
    return 1;
  }
  const int screen = DefaultScreen(display);
  const Window root = RootWindow(display, screen);
  GC gc = XCreateGC(display, root, 0, nullptr);
  XSetSubwindowMode(display, gc, IncludeInferiors);
  const unsigned long colours[] = {0xFF00FFul, 0x00FF00ul};
  int x = 0;
  int y = 0;
  unsigned w = 0;
  unsigned h = 0;
  unsigned n = 0;
  while (std::scanf("%d %d %u %u", &x, &y, &w, &h) == 4) {
    XSetForeground(display, gc, colours[n++ % 2]);
    XFillRectangle(display, root, gc, x, y, w, h);
    XSync(display, False);
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    std::printf("%.9f\n", static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9);
    std::fflush(stdout);
  }
  XFreeGC(display, gc);
  XCloseDisplay(display);
  return 0;
}
