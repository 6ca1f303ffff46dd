// RFB 3.3 message and encoding numbers, named once, split by direction.
#pragma once

#include <cstdint>

namespace kestrel {

namespace client_message {
inline constexpr std::uint8_t set_pixel_format = 0;
inline constexpr std::uint8_t set_encodings = 2;
inline constexpr std::uint8_t framebuffer_update_request = 3;
inline constexpr std::uint8_t key_event = 4;
inline constexpr std::uint8_t pointer_event = 5;
inline constexpr std::uint8_t client_cut_text = 6;
inline constexpr std::uint8_t set_desktop_size = 251;
inline constexpr std::uint8_t qemu = 255;  // QEMU's messages, a sub-type after it
}  // namespace client_message

namespace server_message {
inline constexpr std::uint8_t framebuffer_update = 0;
inline constexpr std::uint8_t set_colour_map_entries = 1;
inline constexpr std::uint8_t bell = 2;
inline constexpr std::uint8_t server_cut_text = 3;
}  // namespace server_message

// Encodings and pseudo-encodings: whole signed 32-bit numbers on the wire.
namespace encoding {
inline constexpr std::int32_t raw = 0;
inline constexpr std::int32_t copy_rect = 1;
inline constexpr std::int32_t rre = 2;
inline constexpr std::int32_t hextile = 5;
inline constexpr std::int32_t zlib = 6;
inline constexpr std::int32_t zrle = 16;
// Pseudo-encodings: a rectangle header that carries news, not pixels.
inline constexpr std::int32_t cursor = -239;
inline constexpr std::int32_t desktop_size = -223;
inline constexpr std::int32_t last_rect = -224;
inline constexpr std::int32_t extended_desktop_size = -308;
// QEMU's extended key event: announced with "/KEYS" beside "/ENCODINGS"; a
// server that takes key events with scan codes answers with one rectangle.
inline constexpr std::int32_t qemu_extended_key_event = -258;
// Cut text in UTF-8 both ways, compressed, with its own small exchange of
// capabilities, notices, requests and answers.
inline constexpr std::int32_t extended_clipboard = static_cast<std::int32_t>(0xC0A1E5CEu);
}  // namespace encoding

// The flags word that begins an extended cut text: the formats it is about
// (bits 0-15, text the only one the viewer knows) and the one action it is.
namespace clipboard_flag {
inline constexpr std::uint32_t text = 1u << 0;
inline constexpr std::uint32_t formats = 0xFFFFu;
inline constexpr std::uint32_t caps = 1u << 24;
inline constexpr std::uint32_t request = 1u << 25;
inline constexpr std::uint32_t peek = 1u << 26;
inline constexpr std::uint32_t notify = 1u << 27;
inline constexpr std::uint32_t provide = 1u << 28;
}  // namespace clipboard_flag

namespace security_type {
inline constexpr std::uint8_t failed = 0;  // a reason follows
inline constexpr std::uint8_t none = 1;
inline constexpr std::uint8_t vnc_authentication = 2;
}  // namespace security_type

}  // namespace kestrel
