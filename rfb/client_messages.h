// Every message the client sends, built here field by field. The decision to
// send one lives where the behaviour does (the handshake, the main loop, the
// keyboard); its bytes live here, so a new message has one obvious home.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "platform/types.h"

namespace kestrel {

struct Program;

// "RFB 003.003\n": the client's ProtocolVersion.
Bytes protocol_version_message();
// ClientInit: one byte, 1, asking to share the desktop with other clients.
Bytes client_init_message();
// The answer to VNC authentication's challenge: the 16 bytes of the
// response, as they are (session/authentication.h makes them).
Bytes vnc_authentication_response_message(const std::array<std::uint8_t, 16>& response);
// SetPixelFormat with the default format: 8 bits a pixel, maximum 256 for
// each colour, shifts 0, 1, 0.
Bytes set_pixel_format_message();
// SetPixelFormat for "/COLOR": 8-bit true colour, red and green 3 bits, blue 2.
Bytes true_colour_pixel_format_message();
// SetEncodings for Raw and RRE, the encodings the viewer was designed with.
Bytes set_encodings_message();
// SetEncodings for the given encodings, most preferred first; the count is
// the list's own (rfb/encoding_list.h has the lists).
Bytes set_encodings_message(std::span<const std::int32_t> encodings);
// FramebufferUpdateRequest for a rectangle at x, y. Its size is a 16-bit
// value 0-32767 here; a negative one raises "Illegal function call".
Bytes framebuffer_update_request_message(bool incremental, std::uint16_t x, std::uint16_t y,
                                         std::int16_t width, std::int16_t height);
// The 10-byte FramebufferUpdateRequest for the part of the desktop the screen
// shows: the viewport at the view's origin.
Bytes framebuffer_update_request(const Program& p, bool incremental);
// The same, incremental: what the main loop asks for on every pass.
Bytes incremental_request(const Program& p);
// One KeyEvent: pressed or released, the 4-byte keysym most significant first.
Bytes key_event_message(bool down, const std::array<std::uint8_t, 4>& keysym);
// QEMU's extended key event: type 255, sub-type 0, a U16 down flag, the U32
// keysym and the U32 XT keycode (the E0 keys as 0x80 | their second byte).
Bytes qemu_key_event_message(bool down, std::uint32_t keysym, std::uint32_t keycode);
// ClientCutText: the text as it goes, Latin-1 (rfb/clipboard_text.h makes it).
Bytes client_cut_text_message(BytesView latin1);
// The extended form of ClientCutText: the length field is minus the size of
// what follows it, the flags word and then data (a provide's compressed
// payload, the size limits of caps; nothing for the others).
Bytes extended_cut_text_message(std::uint32_t flags, BytesView data = {});
// One PointerEvent: the button mask (bit 0 left, 1 middle, 2 right, 3 and 4
// the wheel) and a desktop position.
Bytes pointer_event_message(std::uint8_t buttons, std::uint16_t x, std::uint16_t y);
// SetDesktopSize: the desktop asked to become width x height, laid out as one
// screen of that size at 0,0 with the given id and flags.
Bytes set_desktop_size_message(std::uint16_t width, std::uint16_t height, std::uint32_t screen_id,
                               std::uint32_t screen_flags);

}  // namespace kestrel
