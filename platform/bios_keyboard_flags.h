// The keyboard flags byte the PC's BIOS keeps in its data area at 0040:0017:
// which shift keys are held and which locks are on, as they stand now. The
// host keeps it up to date in far memory; the core reads it with
// read_far_byte. A keystroke does not say that Shift was held with a cursor
// key (the BIOS gives Shift+Left the code of Left), this byte does.
#pragma once

#include <cstdint>

namespace kestrel::bios_keyboard_flags {

constexpr std::uint16_t segment = 0x0040;
constexpr std::uint16_t offset = 0x0017;

constexpr std::uint8_t right_shift = 0x01;
constexpr std::uint8_t left_shift = 0x02;
constexpr std::uint8_t shift = right_shift | left_shift;
constexpr std::uint8_t ctrl = 0x04;
constexpr std::uint8_t alt = 0x08;
constexpr std::uint8_t scroll_lock = 0x10;  // on
constexpr std::uint8_t num_lock = 0x20;     // on
constexpr std::uint8_t caps_lock = 0x40;    // on

}  // namespace kestrel::bios_keyboard_flags
