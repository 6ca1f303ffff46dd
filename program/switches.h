// The switches: one table of every switch the program knows, and the value
// they amount to, read once when the program starts. Every layer asks that
// value; nothing searches the command tail after the start.
//
// A new switch is one more row of switch_rows: its name in the tail, its Unix
// forms and its help line. The help and the Unix command line come from the
// same rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/types.h"

namespace kestrel {

enum class SwitchKind : std::uint8_t {
  // Found anywhere in the command tail, also inside a longer word.
  anywhere,
  // On only when it is the whole command tail.
  whole_tail,
  // NAME=VALUE: the value kept as typed, in its case, and never part of the
  // tail that the other switches are found in (a path holding "/info" turns
  // nothing on).
  value,
  // NAME alone (an empty value) or NAME=VALUE, otherwise as value.
  optional_value,
};

struct SwitchRow {
  const char* dos;        // as the tail holds it, in upper case: "/INFO"
  char short_form;        // 'i' for -i; 0 for none (a switch with a value has none)
  const char* long_form;  // "info" for --info
  const char* help;       // one line for --help
  SwitchKind kind = SwitchKind::anywhere;
  const char* value_name = nullptr;  // "FILE" for --record=FILE
};

constexpr bool takes_value(SwitchKind kind) {
  return kind == SwitchKind::value || kind == SwitchKind::optional_value;
}

// In the help's order; the switch that stands alone last.
inline constexpr SwitchRow switch_rows[] = {
    {"/INFO", 'i', "info", "a status line on the top row for each rectangle"},
    {"/COLOR", 'c', "color", "8-bit true colour, each pixel the nearest of 16"},
    {"/KEYS", 'k', "keys", "keys as an X keyboard sends them, modifiers too"},
    {"/MOUSE", 'm', "mouse", "send the window's pointer: moves, buttons, wheel"},
    {"/PASSWORD", 'p', "password", "ask for the password when the server wants one"},
    {"/EOF", 'e', "eof", "end once input has ended and the picture is in"},
    {"/VIEW", 0, "view-only", "send no key or pointer event: only watch"},
    {"/FULL", 0, "fullscreen", "start in full screen; Alt+Enter toggles it"},
    {"/LISTEN", 0, "listen", "wait for a server to connect, on PORT (5500)",
     SwitchKind::optional_value, "PORT"},
    {"/CLIP", 0, "clipboard", "share the clipboard with the server, in a window"},
    {"/ENCODINGS", 0, "encodings", "CopyRect, ZRLE, Hextile, Zlib, resizes; or LIST",
     SwitchKind::optional_value, "LIST"},
    {"/RESIZE", 0, "resize", "with /ENCODINGS, a desktop of the screen's size"},
    {"/RECORD", 0, "record", "write what the server sends to FILE (FBS 1.0)", SwitchKind::value,
     "FILE"},
    {"/PLAY", 0, "play", "play a session FILE instead of connecting", SwitchKind::value, "FILE"},
    {"/SNAPSHOT", 0, "snapshot", "headless: first whole picture to FILE (PNG), end",
     SwitchKind::value, "FILE"},
    {"/DEBUG", 'd', "debug", "dump every byte received; only as the one switch",
     SwitchKind::whole_tail},
};

inline std::span<const SwitchRow> switch_table() {
  return switch_rows;
}

// Which switches of a table are on, and the values of those that carry one.
class Switches {
 public:
  Switches() : Switches(switch_table()) {}
  explicit Switches(std::span<const SwitchRow> table)
      : table_(table), on_(table.size(), false), values_(table.size()) {}

  std::span<const SwitchRow> table() const { return table_; }

  // The switches without a value, as the (upper-cased) command tail holds
  // them. Those with a value never come from the tail: set_value gives them.
  void read_tail(BytesView tail) {
    for (std::size_t i = 0; i < table_.size(); ++i) {
      const SwitchRow& row = table_[i];
      if (row.kind == SwitchKind::anywhere) {
        on_[i] = tail.find(row.dos) != BytesView::npos;
      } else if (row.kind == SwitchKind::whole_tail) {
        on_[i] = tail == row.dos;
      }
    }
  }

  void set_value(std::string_view dos, Bytes value) {
    const std::size_t i = index(dos);
    if (!takes_value(table_[i].kind)) throw std::logic_error(std::string(dos) + " takes no value");
    on_[i] = true;
    values_[i] = std::move(value);
  }

  // A switch with a value is on when it was given.
  bool on(std::string_view dos) const { return on_[index(dos)]; }

  // As typed; null when the switch was not given.
  const Bytes* value(std::string_view dos) const {
    const std::optional<Bytes>& v = values_[index(dos)];
    return v ? &*v : nullptr;
  }

 private:
  // A name the table does not hold is a slip of the program's own, caught by
  // the first test that passes by it.
  std::size_t index(std::string_view dos) const {
    for (std::size_t i = 0; i < table_.size(); ++i) {
      if (names(table_[i].dos, dos)) return i;
    }
    throw std::logic_error(std::string(dos) + " is no switch of the table");
  }

  // Whether the row's name is dos. Asked before every row of a rectangle
  // (is the pointer sent?) and after every read (is the dump on?): most rows
  // differ in their second character, and the names are never measured.
  static bool names(const char* name, std::string_view dos) {
    for (const char c : dos) {
      if (*name == '\0' || *name != c) return false;
      ++name;
    }
    return *name == '\0';
  }

  std::span<const SwitchRow> table_;
  std::vector<bool> on_;
  std::vector<std::optional<Bytes>> values_;
};

// The switches of a command tail alone, for a reader outside the program.
inline Switches switches_in_tail(BytesView tail) {
  Switches s;
  s.read_tail(tail);
  return s;
}

}  // namespace kestrel
