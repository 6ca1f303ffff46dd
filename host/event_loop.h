// The wait for input: sleeps in one poll on the keyboard, the window and
// (when asked) the TCP/IP driver's sockets, until a key is ready, the driver
// or the window's pointer has news, or the time is up; shows the window's picture when it is due
// and decides a lone Esc on time while it waits. A short wait for the network
// lasts longer while the server is seen to send on its own (wait_stretch.h).
#pragma once

#include "host/graphics_screen.h"
#include "host/keyboard.h"
#include "host/terminal_input.h"
#include "host/wait_stretch.h"
#include "platform/platform.h"
#include "resident/mouse_driver.h"
#include "resident/resident_driver.h"
#include "resident/wait_break.h"

namespace kestrel::host {

class EventLoop final : public resident::WaitBreak {
 public:
  EventLoop(TerminalInput& input, Keyboard& keyboard, GraphicsScreen& screen,
            resident::ResidentDriver& driver, resident::MouseDriver& mouse)
      : input_(input), keyboard_(keyboard), screen_(screen), driver_(driver), mouse_(mouse) {}

  void wait_for_input(int milliseconds, InputWait what);

  // The driver's own waits (a connect the network does not answer) watch
  // the keyboard too, and end at once when Alt+Esc is typed (Esc Esc at a
  // terminal, the window closed): the key stays, for the program to end by.
  void append_poll_fds(std::vector<pollfd>& fds) override;
  int ask_within_ms() override;
  bool ends_wait() override;

 private:
  TerminalInput& input_;
  Keyboard& keyboard_;
  GraphicsScreen& screen_;
  resident::ResidentDriver& driver_;
  resident::MouseDriver& mouse_;
  // How long a short wait for the network lasts, as the server's answers
  // to what the program writes tell.
  WaitStretch stretch_;
  std::uint64_t writes_seen_ = 0;  // the driver's count of writes at the last wait
};

}  // namespace kestrel::host
