// What the program's command line and prompts become in the PC's terms.
#pragma once

#include <cstdint>
#include <span>

#include "platform/types.h"

namespace kestrel::host {

// The DOS command tail of these arguments (the program's name not among
// them): joined with single blanks, leading blanks dropped, a-z upper-cased,
// trailing blanks kept.
Bytes command_tail_from(std::span<const char* const> arguments);

// What a line typed at a number prompt is.
struct IntegerEntry {
  enum class Kind { number, not_a_number, overflow } kind;
  std::int16_t value = 0;  // for a number; an empty line is the number 0
};

// A whole number with an optional sign, blanks allowed around it.
IntegerEntry parse_integer_entry(BytesView line);

// A prompt answered from the command line: the console shows the prompt and
// then line, as if typed; a text prompt reads line, a number prompt number.
struct PromptAnswer {
  Bytes line;
  std::int16_t number = 0;
  bool operator==(const PromptAnswer&) const = default;
};

}  // namespace kestrel::host
