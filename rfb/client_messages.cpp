/*
 * Turns the viewer's decisions into the bytes of RFB client messages. Most messages go through a
 * small builder that starts with the type byte and appends each field, high byte first, so the
 * order of the calls is the layout on the wire. Nothing is sent or remembered here: each function
 * returns a byte string for its caller to put on the connection. Rectangle sizes in update
 * requests stay signed until the last step, so that a negative one faults instead of going out as
 * a large number.
 */
#include "rfb/client_messages.h"

#include "program/program.h"
#include "rfb/encoding_list.h"
#include "rfb/messages.h"
#include "tcpdrv/byte_order.h"

namespace kestrel {

namespace {

// Joins single bytes and big-endian fields in the order they are added.
class Message {
 public:
  explicit Message(std::uint8_t type) { u8(type); }
  Message& u8(std::uint8_t v) {
    bytes_.push_back(static_cast<char>(v));
    return *this;
  }
  // The high byte goes first whatever the host's own byte order: 0x1234 is added as 12, then 34.
  // u32 builds on this, high half first.
  Message& u16(std::uint16_t v) { return u8(static_cast<std::uint8_t>(v >> 8)).u8(v & 0xFF); }
  Message& u32(std::uint32_t v) { return u16(static_cast<std::uint16_t>(v >> 16)).u16(v & 0xFFFF); }
  Message& padding(int n) {
    for (int i = 0; i < n; ++i)
      u8(0);
    return *this;
  }
  // A field made as the program makes its 16-bit values, faulting on a negative one.
  Message& be16(std::int16_t v) {
    bytes_ += be16_bytes(v);
    return *this;
  }
  // Moves the bytes out, so this must be the last call on a builder. The result is returned by
  // value because most builders here are temporaries that end with the statement.
  Bytes bytes() { return std::move(bytes_); }

 private:
  Bytes bytes_;
};

// What a SetPixelFormat announces, in the order of its fields.
struct PixelFormat {
  std::uint8_t bits_per_pixel;
  std::uint8_t depth;
  bool big_endian;
  bool true_colour;
  std::uint16_t red_max, green_max, blue_max;
  std::uint8_t red_shift, green_shift, blue_shift;
};

// The message is 20 bytes: the type, 3 of padding, then a 16-byte format whose own last 3 bytes
// are padding too. Leaving out either padding would shift what the server reads next.
Bytes set_pixel_format(const PixelFormat& f) {
  return Message(client_message::set_pixel_format)
      .padding(3)
      .u8(f.bits_per_pixel)
      .u8(f.depth)
      .u8(f.big_endian ? 1 : 0)
      .u8(f.true_colour ? 1 : 0)
      .u16(f.red_max)
      .u16(f.green_max)
      .u16(f.blue_max)
      .u8(f.red_shift)
      .u8(f.green_shift)
      .u8(f.blue_shift)
      .padding(3)
      .bytes();
}

}  // namespace

// Part of the handshake, so no type byte goes in front: the 12 characters are the whole message.
Bytes protocol_version_message() {
  return Bytes("RFB 003.003\n");
}

Bytes client_init_message() {
  return Bytes(1, '\x01');  // shared: other clients stay connected
}

Bytes vnc_authentication_response_message(const std::array<std::uint8_t, 16>& response) {
  // The size is given explicitly because the response is binary: a zero byte in it must not end
  // the string.
  return Bytes(reinterpret_cast<const char*>(response.data()), response.size());
}

Bytes set_pixel_format_message() {
  // The format the viewer has always announced: its maxima of 256 overlap the
  // shifts, so colours fold together, but servers that take it stay as they are.
  return set_pixel_format({.bits_per_pixel = 8,
                           .depth = 8,
                           .big_endian = false,
                           .true_colour = true,
                           .red_max = 256,
                           .green_max = 256,
                           .blue_max = 256,
                           .red_shift = 0,
                           .green_shift = 1,
                           .blue_shift = 0});
}

Bytes true_colour_pixel_format_message() {
  // The three fields fill the byte without overlapping: red in bits 0-2, green in 3-5, blue in
  // 6-7. Full white is 7 + (7 << 3) + (3 << 6) = 255.
  return set_pixel_format({.bits_per_pixel = 8,
                           .depth = 8,
                           .big_endian = false,
                           .true_colour = true,
                           .red_max = 7,
                           .green_max = 7,
                           .blue_max = 3,
                           .red_shift = 0,
                           .green_shift = 3,
                           .blue_shift = 6});
}

Bytes set_encodings_message() {
  return set_encodings_message(default_encodings());
}

Bytes set_encodings_message(std::span<const std::int32_t> encodings) {
  Message m(client_message::set_encodings);
  // The count is a 16-bit field, so a list may have at most 65535 entries. Two encodings make 4 +
  // 2 * 4 = 12 bytes.
  m.padding(1).u16(static_cast<std::uint16_t>(encodings.size()));
  for (const std::int32_t e : encodings)
    m.u32(static_cast<std::uint32_t>(e));  // two's complement: -223 is FF FF FF 21
  return m.bytes();
}

Bytes framebuffer_update_request_message(bool incremental, std::uint16_t x, std::uint16_t y,
                                         std::int16_t width, std::int16_t height) {
  return Message(client_message::framebuffer_update_request)
      .u8(incremental ? 1 : 0)
      .u16(x)
      .u16(y)
      .be16(width)
      .be16(height)
      .bytes();
}

Bytes framebuffer_update_request(const Program& p, bool incremental) {
  // The origin has to be within 0-65535 already, as the casts would wrap anything else. The
  // viewport's size keeps its sign for the check made when the message is built.
  const SessionState& s = p.session;
  return framebuffer_update_request_message(incremental, static_cast<std::uint16_t>(s.view_x),
                                            static_cast<std::uint16_t>(s.view_y), s.viewport_width,
                                            s.viewport_height);
}

Bytes incremental_request(const Program& p) {
  return framebuffer_update_request(p, true);
}

Bytes qemu_key_event_message(bool down, std::uint32_t keysym, std::uint32_t keycode) {
  Bytes m;
  m.push_back(static_cast<char>(client_message::qemu));
  m.push_back(0);  // sub-type: extended key event
  m += be16_bytes(down ? 1 : 0);
  for (const std::uint32_t v : {keysym, keycode}) {
    // Shifts of 24, 16, 8 and 0 put the highest byte first, and the cast keeps the low 8 bits of
    // each: keysym 0xFF0D goes out as 00 00 FF 0D.
    for (int shift = 24; shift >= 0; shift -= 8)
      m.push_back(static_cast<char>(v >> shift));
  }
  return m;
}

Bytes key_event_message(bool down, const std::array<std::uint8_t, 4>& keysym) {
  Message m(client_message::key_event);
  m.u8(down ? 1 : 0).padding(2);
  // The keysym is already in wire order, so its bytes are copied as they stand; turning them round
  // here would name another key.
  for (const std::uint8_t b : keysym)
    m.u8(b);
  return m.bytes();
}

Bytes pointer_event_message(std::uint8_t buttons, std::uint16_t x, std::uint16_t y) {
  return Message(client_message::pointer_event).u8(buttons).u16(x).u16(y).bytes();
}

Bytes set_desktop_size_message(std::uint16_t width, std::uint16_t height, std::uint32_t screen_id,
                               std::uint32_t screen_flags) {
  // Width and height go in twice, once for the desktop and once for its only screen, and must
  // agree for that screen to cover it all. The message is 24 bytes.
  return Message(client_message::set_desktop_size)
      .padding(1)
      .u16(width)
      .u16(height)
      .u8(1)  // one screen
      .padding(1)
      .u32(screen_id)
      .u16(0)  // x
      .u16(0)  // y
      .u16(width)
      .u16(height)
      .u32(screen_flags)
      .bytes();
}

Bytes client_cut_text_message(BytesView latin1) {
  Bytes m = Message(client_message::client_cut_text)
                .padding(3)
                .u32(static_cast<std::uint32_t>(latin1.size()))
                .bytes();
  return m.append(latin1);
}

Bytes extended_cut_text_message(std::uint32_t flags, BytesView data) {
  // The size includes the 4 bytes of the flags word, so it is 4 even when data is empty.
  // Subtracting it from zero gives the negative length in two's complement: 4 becomes FF FF FF FC,
  // and 10 bytes of data give 14, sent as FF FF FF F2.
  const std::uint32_t size = static_cast<std::uint32_t>(4 + data.size());
  Bytes m = Message(client_message::client_cut_text).padding(3).u32(0u - size).u32(flags).bytes();
  return m.append(data);
}

}  // namespace kestrel
