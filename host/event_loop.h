// The wait for input: sleeps in one poll on the keyboard, the window and
// (when asked) the TCP/IP driver's sockets, until a key is ready, the driver
// has news, or the time is up; shows the window's picture when it is due and
// decides a lone Esc on time while it waits.
#pragma once

#include "host/graphics_screen.h"
#include "host/keyboard.h"
#include "host/terminal_input.h"
#include "platform/platform.h"
#include "resident/resident_driver.h"

namespace kestrel::host {

class EventLoop {
 public:
  EventLoop(TerminalInput& input, Keyboard& keyboard, GraphicsScreen& screen,
            resident::ResidentDriver& driver)
      : input_(input), keyboard_(keyboard), screen_(screen), driver_(driver) {}

  void wait_for_input(int milliseconds, InputWait what);

 private:
  TerminalInput& input_;
  Keyboard& keyboard_;
  GraphicsScreen& screen_;
  resident::ResidentDriver& driver_;
};

}  // namespace kestrel::host
