// Turns the bytes a terminal (or a script on a pipe) sends into PC
// keystrokes. Pure: it sees bytes and the times they came, nothing else, so
// its table and its timing can be tested without a terminal.
//
//   ordinary bytes           themselves; DEL gives 8; NUL gives 0, 3 (Ctrl+@)
//   LF, CR, CR LF            13, once
//   UTF-8 characters         their CP437 byte; characters without one are dropped,
//                            or given as 0, 0 (no PC key's code) with their code
//                            point when unmapped characters are asked for
//   cursor, editing, F1-F12  0 and the PC scan code (xterm, VT220, rxvt and Linux
//                            forms), with xterm's modifiers as the BIOS codes them
//                            (ESC [ 1 ; 5 D is Ctrl+Left, 0 and 0x73), and rxvt's
//                            (ESC [ 5 ^ Ctrl+PgUp, ESC [ 2 $ Shift+Insert, ESC [ a
//                            Shift+Up, ESC O d Ctrl+Left, ESC [ 25 ~ Shift+F3)
//   ESC ESC                  Alt+Esc (0, 1)
//   ESC and a key            that key's Alt form (0 and its scan code)
//   ESC alone                27, once nothing has followed it for 50 ms
//   ESC alone, again         Alt+Esc, when it came within 500 ms of the one before
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/types.h"

namespace kestrel::host {

class KeyDecoder {
 public:
  // How long an ESC waits for the rest of a sequence before it counts alone.
  static constexpr std::int64_t escape_wait_ms = 50;
  // A lone ESC this soon after the lone ESC given last counts as Alt+Esc:
  // Esc pressed twice at human speed. The first has gone on as ESC by then.
  static constexpr std::int64_t escape_pair_ms = 500;

  // Bytes as they arrived, at now_ms (any steady clock in milliseconds).
  void feed(std::string_view bytes, std::int64_t now_ms);
  // No more bytes will come: what waits is decided without waiting.
  void end_of_input() { ended_ = true; }
  // The next keystroke complete at now_ms; empty when there is none yet.
  Bytes next(std::int64_t now_ms);
  // Whether any bytes wait to be decoded (next() then needs the time).
  bool holding() const { return !rest().empty(); }
  // The BIOS keyboard flags (Shift, Ctrl, Alt) the terminal said were held
  // for the keystroke next() gave last; 0 when it said nothing.
  std::uint8_t flags() const { return flags_; }
  // While bytes wait undecided: the time at which next() will decide them.
  std::optional<std::int64_t> deadline() const;
  // Characters without a CP437 byte come as the keystroke 0, 0, their code
  // point in unmapped_character(), instead of being dropped.
  void give_unmapped_characters(bool on) { give_unmapped_ = on; }
  // The code point of the keystroke 0, 0 given last.
  std::uint32_t unmapped_character() const { return unmapped_; }
  // The lone ESC given last makes no pair with a next one.
  void forget_escape() { last_lone_escape_.reset(); }

 private:
  enum class Step { wait, consumed };
  Bytes decode_next(std::int64_t now_ms);
  Step decode_escape(std::int64_t now_ms, Bytes& key);
  Step decode_character(std::int64_t now_ms, Bytes& key);
  // The bytes not decoded yet, and when the i-th of them came.
  std::string_view rest() const { return std::string_view(pending_).substr(start_); }
  std::int64_t arrived(std::size_t i) const { return arrived_[start_ + i]; }
  void consume(std::size_t n);

  // Decoded bytes are passed over, not erased one key at a time, so that a
  // long paste decodes in time linear in its length; the space is given
  // back once most of it lies behind.
  std::string pending_;
  std::vector<std::int64_t> arrived_;  // when each byte of pending_ came
  std::size_t start_ = 0;              // where the bytes not decoded yet begin
  bool ended_ = false;
  bool after_cr_ = false;  // an LF that follows a CR at once belongs to it
  std::int64_t cr_time_ = 0;
  std::uint8_t flags_ = 0;
  bool give_unmapped_ = false;
  std::uint32_t unmapped_ = 0;
  std::optional<std::int64_t> last_lone_escape_;  // when the lone ESC given last came
  bool gave_lone_escape_ = false;                 // the key being decoded is one
};

}  // namespace kestrel::host
