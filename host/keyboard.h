// The keyboard as the program polls it: keystrokes decoded from the
// terminal's bytes and taken from the window, each with the BIOS keyboard
// flags it was typed with, handed out one per poll; the "/EOF" rule, by
// which the end of standard input ends the program; and the end of a played
// session file, which ends a headless run that takes a snapshot.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>

#include "host/clock.h"
#include "host/graphics_screen.h"
#include "host/key_codes.h"
#include "host/key_decoder.h"
#include "host/terminal_input.h"
#include "platform/far_memory.h"
#include "platform/key_record.h"
#include "platform/platform.h"
#include "platform/types.h"

namespace kestrel::host {

class Keyboard {
 public:
  // The flags of the keystroke handed out go to the BIOS data area in memory.
  // data_ended, when given: whether a played session file has no more to
  // give, which then ends a run without a window once the program idles.
  Keyboard(TerminalInput& input, GraphicsScreen& screen, FarMemory& memory, bool end_with_input,
           std::function<bool()> data_ended = {});
  Keyboard(const Keyboard&) = delete;
  Keyboard& operator=(const Keyboard&) = delete;

  // The next keystroke, or empty; never waits. Keys the PC has no code for
  // are passed over.
  Bytes poll_key();
  // "/KEYS": the next keystroke with all the window knows of it.
  std::optional<KeyRecord> poll_key_record();
  // Takes in the terminal's bytes and what the window has, each when asked
  // to (the window when it has something or may have: window_ready says its
  // descriptor was seen readable); true when a key is ready for the program.
  bool gather(bool read_terminal, bool pump_window, bool window_ready = false);
  // The program takes no keystroke but Alt+Esc for now (hold_keystrokes).
  void hold(bool held) { held_ = held; }
  // Whether a wait is to look at the terminal: not while the program holds
  // keys and enough of them wait decoded, or its waiting bytes would wake
  // every wait.
  bool terminal_wanted() const { return !held_ || room_for_terminal_keys(); }
  // Whatever was typed and not yet taken is dropped, decoded or not.
  void discard_typed();
  // Whether gather would read the terminal now (it holds few enough keys).
  bool takes_terminal_bytes() const;
  // Whether an Alt+Esc waits among the keystrokes not yet taken.
  bool holds_alt_escape() const;
  // While bytes wait undecided: when the decoder decides them (steady ms).
  std::optional<std::int64_t> deadline() const { return decoder_.deadline(); }

  // An input wait begins, for what. A program that waits after the played
  // data has ended has handled all of it.
  void wait_begins(InputWait what) {
    waiting_on_keyboard_only_ = what == InputWait::keyboard;
    if (data_ended_ && data_ended_() && !screen_.window_open()) idle_at_data_end_ = true;
  }
  // A round of the wait ended having looked at the keyboard (or not) and
  // seen bytes there (or not).
  void wait_looked(bool keyboard_polled, bool typed) {
    keyboard_idle_after_wait_ = keyboard_polled && !typed;
  }
  // The graphics screen begins: the server's picture is yet to come.
  void graphics_begins() {
    graphics_began_at_ = coarse_now();
    picture_in_ = false;
    waiting_on_keyboard_only_ = false;
  }
  // The program says that the first complete picture is in.
  void picture_complete() { picture_in_ = true; }

 private:
  bool end_of_input_ends_now() const;
  // The next keystroke; wide: those with no PC code too.
  std::optional<Keystroke> take_keystroke(bool wide);
  // Whether the terminal is read now: not while enough keys wait decoded.
  bool room_for_terminal_keys() const;
  // Whether poll_key has a key to hand out: any, or while keys are held only
  // an Alt+Esc among them.
  bool key_for_program() const;
  // Where the BIOS keeps its keyboard flags, written on every poll.
  void write_flags(std::uint8_t flags);

  TerminalInput& input_;
  GraphicsScreen& screen_;
  FarMemory& memory_;
  // The flags' byte once its segment exists (segments are never taken
  // away): a poll before every row of a rectangle writes it, and finding
  // the segment each time would cost more than the rest of the poll.
  std::uint8_t* flags_byte_ = nullptr;
  KeyDecoder decoder_;
  std::deque<Keystroke> keys_;
  bool held_ = false;  // see hold
  // Set when the latest input wait saw nothing at the keyboard: the next
  // poll_key then needs no system call of its own, since a key typed since
  // makes the next wait return at once. Halves the idle pass's keyboard cost.
  bool keyboard_idle_after_wait_ = false;
  // The latest input wait was for a keystroke alone, and no key has ended it.
  bool waiting_on_keyboard_only_ = false;
  // "/EOF": the end of standard input ends the program (see poll_key).
  bool end_with_input_;
  // When the graphics screen began, and whether its first picture is in.
  std::optional<SteadyClock::time_point> graphics_began_at_;
  bool picture_in_ = false;
  std::function<bool()> data_ended_;
  bool idle_at_data_end_ = false;
  // When poll_key last looked at the terminal and the window, on the coarse clock.
  SteadyClock::time_point last_keyboard_look_{};
};

}  // namespace kestrel::host
