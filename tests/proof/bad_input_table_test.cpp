// Every field a server controls, at the values where things break: 0, 1, the
// field's bound and its neighbours, the 16-bit edges and, for 32-bit fields,
// 2^31 and 2^32 - 1. Each row says what the viewer does with the value, and
// runs before the first key is sent (a fault ends the program through the
// fault report) and after it (the faulting step is skipped and the rest of
// the message is still read in step), and once more with the server closing
// halfway through the row's bytes. The server sends exactly the bytes
// the fields promise, then a Bell that must still ring; where a field
// promises more than is worth sending, the server sends a bounded part and
// closes, and the viewer must end with "Server disconnected!".
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>

#include "platform/screen_model.h"
#include "tests/proof/proof_harness.h"

namespace kestrel {
namespace {

using proof::BoundedRun;
using testing::Wire;

constexpr std::uint64_t two_31 = 0x80000000u;
constexpr std::uint64_t max_32 = 0xFFFFFFFFu;
// Beyond this a field's promise is not kept: the server sends a bounded part and closes.
constexpr std::uint64_t largest_sent_whole = 65535;
constexpr std::size_t bounded_part = 40000;
// The longest desktop name kept whole however it arrives: reading stops only
// once more than 16000 bytes wait, so 16001 bytes of ServerInit are always there.
constexpr std::size_t longest_whole_name = 16001 - 24;

enum class Field {
  name_length,
  framebuffer_width,
  framebuffer_height,
  rectangles,
  raw_x,
  raw_y,
  raw_width,
  raw_height,
  rre_x,
  rre_y,
  rre_width,
  rre_height,
  subrectangles,
  subrectangle_x,
  subrectangle_y,
  subrectangle_width,
  subrectangle_height,
  first_colour,
  colours,
  cut_text_length,
  security_type,
  failure_reason_length,
  message_type,
  encoding,
};

const char* field_name(Field f) {
  switch (f) {
    case Field::name_length:
      return "name_length";
    case Field::framebuffer_width:
      return "framebuffer_width";
    case Field::framebuffer_height:
      return "framebuffer_height";
    case Field::rectangles:
      return "rectangles";
    case Field::raw_x:
      return "raw_x";
    case Field::raw_y:
      return "raw_y";
    case Field::raw_width:
      return "raw_width";
    case Field::raw_height:
      return "raw_height";
    case Field::rre_x:
      return "rre_x";
    case Field::rre_y:
      return "rre_y";
    case Field::rre_width:
      return "rre_width";
    case Field::rre_height:
      return "rre_height";
    case Field::subrectangles:
      return "subrectangles";
    case Field::subrectangle_x:
      return "subrectangle_x";
    case Field::subrectangle_y:
      return "subrectangle_y";
    case Field::subrectangle_width:
      return "subrectangle_width";
    case Field::subrectangle_height:
      return "subrectangle_height";
    case Field::first_colour:
      return "first_colour";
    case Field::colours:
      return "colours";
    case Field::cut_text_length:
      return "cut_text_length";
    case Field::security_type:
      return "security_type";
    case Field::failure_reason_length:
      return "failure_reason_length";
    case Field::message_type:
      return "message_type";
    case Field::encoding:
      return "encoding";
  }
  return "?";
}

// What the viewer does with the value.
enum class Does {
  draws,         // takes the message and acts on it: draws, sets the palette, rings
  skips,         // takes the message whole and draws nothing
  ends,          // closes, returns to text mode, writes its line, exit code 1
  faults,        // a coordinate beyond 16 bits: before the first key the fault report
                 // ends the program; after it, that step is skipped and the rest drawn
  disconnected,  // the promise is not kept: "Server disconnected!" when the server closes
};

struct Row {
  Field field;
  std::uint64_t value;
  Does does;
  const char* line = nullptr;  // for Does::ends: the line the viewer ends with
};

const char* const auth_line =
    "The server requires authentication. Unfortunately, this is not supported yet.";
const char* const error_line = "The server had reported some sort of error. Exiting to DOS.";

// clang-format off
const Row rows[] = {
    // The whole 32-bit length counts; a name longer than the buffer holds is
    // shown up to what it holds and the rest is skipped as it arrives.
    {Field::name_length, 0, Does::draws},
    {Field::name_length, 1, Does::draws},
    {Field::name_length, longest_whole_name - 1, Does::draws},
    {Field::name_length, longest_whole_name, Does::draws},
    {Field::name_length, longest_whole_name + 1, Does::draws},
    {Field::name_length, 32767, Does::draws},
    {Field::name_length, 32768, Does::draws},
    {Field::name_length, 65535, Does::draws},
    {Field::name_length, two_31, Does::disconnected},
    {Field::name_length, max_32, Does::disconnected},
    // Unsigned: the viewport is the smaller of 640 x 480 and the desktop.
    {Field::framebuffer_width, 0, Does::draws},
    {Field::framebuffer_width, 1, Does::draws},
    {Field::framebuffer_width, 639, Does::draws},
    {Field::framebuffer_width, 640, Does::draws},
    {Field::framebuffer_width, 641, Does::draws},
    {Field::framebuffer_width, 32767, Does::draws},
    {Field::framebuffer_width, 32768, Does::draws},
    {Field::framebuffer_width, 65535, Does::draws},
    {Field::framebuffer_height, 0, Does::draws},
    {Field::framebuffer_height, 1, Does::draws},
    {Field::framebuffer_height, 479, Does::draws},
    {Field::framebuffer_height, 480, Does::draws},
    {Field::framebuffer_height, 481, Does::draws},
    {Field::framebuffer_height, 32767, Does::draws},
    {Field::framebuffer_height, 32768, Does::draws},
    {Field::framebuffer_height, 65535, Does::draws},
    // Rectangles of 1 x 1 Raw pixels, as many as the count says.
    {Field::rectangles, 0, Does::skips},
    {Field::rectangles, 1, Does::draws},
    {Field::rectangles, 32766, Does::draws},
    {Field::rectangles, 32767, Does::draws},
    {Field::rectangles, 32768, Does::draws},
    {Field::rectangles, 65535, Does::draws},
    // Raw corner against the viewport (640 x 480): at the edge it is drawn off
    // screen, beyond it skipped, its bytes consumed.
    {Field::raw_x, 0, Does::draws},
    {Field::raw_x, 1, Does::draws},
    {Field::raw_x, 639, Does::draws},
    {Field::raw_x, 640, Does::draws},
    {Field::raw_x, 641, Does::skips},
    {Field::raw_x, 32767, Does::skips},
    {Field::raw_x, 32768, Does::skips},
    {Field::raw_x, 65535, Does::skips},
    {Field::raw_y, 0, Does::draws},
    {Field::raw_y, 1, Does::draws},
    {Field::raw_y, 479, Does::draws},
    {Field::raw_y, 480, Does::draws},
    {Field::raw_y, 481, Does::skips},
    {Field::raw_y, 32767, Does::skips},
    {Field::raw_y, 32768, Does::skips},
    {Field::raw_y, 65535, Does::skips},
    // Raw at column 1 (row 1 for heights): its last point is at the value itself.
    {Field::raw_width, 0, Does::skips},
    {Field::raw_width, 1, Does::draws},
    {Field::raw_width, 639, Does::draws},
    {Field::raw_width, 640, Does::draws},
    {Field::raw_width, 641, Does::draws},
    {Field::raw_width, 32767, Does::draws},
    {Field::raw_width, 32768, Does::faults},
    {Field::raw_width, 65535, Does::faults},
    {Field::raw_height, 0, Does::skips},
    {Field::raw_height, 1, Does::draws},
    {Field::raw_height, 479, Does::draws},
    {Field::raw_height, 480, Does::draws},
    {Field::raw_height, 481, Does::draws},
    {Field::raw_height, 32767, Does::draws},
    {Field::raw_height, 32768, Does::faults},
    {Field::raw_height, 65535, Does::faults},
    // RRE is never tested against the viewport; every box goes to fill_box.
    {Field::rre_x, 0, Does::draws},
    {Field::rre_x, 1, Does::draws},
    {Field::rre_x, 639, Does::draws},
    {Field::rre_x, 640, Does::draws},
    {Field::rre_x, 641, Does::draws},
    {Field::rre_x, 32767, Does::draws},
    {Field::rre_x, 32768, Does::faults},
    {Field::rre_x, 65535, Does::faults},
    {Field::rre_y, 0, Does::draws},
    {Field::rre_y, 1, Does::draws},
    {Field::rre_y, 479, Does::draws},
    {Field::rre_y, 480, Does::draws},
    {Field::rre_y, 481, Does::draws},
    {Field::rre_y, 32767, Does::draws},
    {Field::rre_y, 32768, Does::faults},
    {Field::rre_y, 65535, Does::faults},
    // RRE at column 1 (row 1 for heights), one subrectangle in its corner.
    {Field::rre_width, 0, Does::draws},  // nothing of the zero-sized box
    {Field::rre_width, 1, Does::draws},
    {Field::rre_width, 639, Does::draws},
    {Field::rre_width, 640, Does::draws},
    {Field::rre_width, 641, Does::draws},
    {Field::rre_width, 32767, Does::draws},
    {Field::rre_width, 32768, Does::faults},
    {Field::rre_width, 65535, Does::faults},
    {Field::rre_height, 0, Does::draws},  // nothing of the zero-sized box
    {Field::rre_height, 1, Does::draws},
    {Field::rre_height, 479, Does::draws},
    {Field::rre_height, 480, Does::draws},
    {Field::rre_height, 481, Does::draws},
    {Field::rre_height, 32767, Does::draws},
    {Field::rre_height, 32768, Does::faults},
    {Field::rre_height, 65535, Does::faults},
    // 1777 is the most whose 5 + 9 x n bytes fit in 16000: beyond it they
    // are read as they arrive.
    {Field::subrectangles, 0, Does::draws},
    {Field::subrectangles, 1, Does::draws},
    {Field::subrectangles, 1776, Does::draws},
    {Field::subrectangles, 1777, Does::draws},
    {Field::subrectangles, 1778, Does::draws},
    {Field::subrectangles, 32767, Does::draws},
    {Field::subrectangles, 32768, Does::draws},
    {Field::subrectangles, 65535, Does::draws},
    {Field::subrectangles, two_31, Does::disconnected},
    {Field::subrectangles, max_32, Does::disconnected},
    // A subrectangle of a 640 x 480 rectangle at 0, 0 (at 1, 1 for sizes);
    // it is not clipped to its rectangle.
    {Field::subrectangle_x, 0, Does::draws},
    {Field::subrectangle_x, 1, Does::draws},
    {Field::subrectangle_x, 639, Does::draws},
    {Field::subrectangle_x, 640, Does::draws},
    {Field::subrectangle_x, 641, Does::draws},
    {Field::subrectangle_x, 32767, Does::draws},
    {Field::subrectangle_x, 32768, Does::faults},
    {Field::subrectangle_x, 65535, Does::faults},
    {Field::subrectangle_y, 0, Does::draws},
    {Field::subrectangle_y, 1, Does::draws},
    {Field::subrectangle_y, 479, Does::draws},
    {Field::subrectangle_y, 480, Does::draws},
    {Field::subrectangle_y, 481, Does::draws},
    {Field::subrectangle_y, 32767, Does::draws},
    {Field::subrectangle_y, 32768, Does::faults},
    {Field::subrectangle_y, 65535, Does::faults},
    {Field::subrectangle_width, 0, Does::draws},  // nothing of the zero-sized box
    {Field::subrectangle_width, 1, Does::draws},
    {Field::subrectangle_width, 639, Does::draws},
    {Field::subrectangle_width, 640, Does::draws},
    {Field::subrectangle_width, 641, Does::draws},
    {Field::subrectangle_width, 32767, Does::draws},
    {Field::subrectangle_width, 32768, Does::faults},
    {Field::subrectangle_width, 65535, Does::faults},
    {Field::subrectangle_height, 0, Does::draws},  // nothing of the zero-sized box
    {Field::subrectangle_height, 1, Does::draws},
    {Field::subrectangle_height, 479, Does::draws},
    {Field::subrectangle_height, 480, Does::draws},
    {Field::subrectangle_height, 481, Does::draws},
    {Field::subrectangle_height, 32767, Does::draws},
    {Field::subrectangle_height, 32768, Does::faults},
    {Field::subrectangle_height, 65535, Does::faults},
    // The palette has 16 entries; an entry for any other index is skipped.
    {Field::first_colour, 0, Does::draws},
    {Field::first_colour, 1, Does::draws},
    {Field::first_colour, 15, Does::draws},
    {Field::first_colour, 16, Does::skips},
    {Field::first_colour, 17, Does::skips},
    {Field::first_colour, 32767, Does::skips},
    {Field::first_colour, 32768, Does::skips},
    {Field::first_colour, 65535, Does::skips},
    {Field::colours, 0, Does::skips},
    {Field::colours, 1, Does::draws},
    {Field::colours, 15, Does::draws},
    {Field::colours, 16, Does::draws},
    {Field::colours, 17, Does::draws},
    {Field::colours, 32767, Does::draws},
    {Field::colours, 32768, Does::draws},
    {Field::colours, 65535, Does::draws},
    // Consumed as it arrives and ignored; 16000 is what the buffer holds.
    {Field::cut_text_length, 0, Does::skips},
    {Field::cut_text_length, 1, Does::skips},
    {Field::cut_text_length, 15999, Does::skips},
    {Field::cut_text_length, 16000, Does::skips},
    {Field::cut_text_length, 16001, Does::skips},
    {Field::cut_text_length, 32767, Does::skips},
    {Field::cut_text_length, 32768, Does::skips},
    {Field::cut_text_length, 65535, Does::skips},
    {Field::cut_text_length, two_31, Does::disconnected},
    {Field::cut_text_length, max_32, Does::disconnected},
    // Only the low byte counts: 1 goes on, 2 asks for a password, the rest is an error.
    {Field::security_type, 0, Does::ends, error_line},
    {Field::security_type, 1, Does::draws},
    {Field::security_type, 2, Does::ends, auth_line},
    {Field::security_type, 3, Does::ends, error_line},
    {Field::security_type, 257, Does::draws},
    {Field::security_type, 32767, Does::ends, error_line},
    {Field::security_type, 32768, Does::ends, error_line},
    {Field::security_type, 65535, Does::ends, error_line},
    {Field::security_type, two_31, Does::ends, error_line},
    {Field::security_type, max_32, Does::ends, error_line},
    // After type 0, the reason: its first 255 bytes shown, the rest read as
    // it comes and dropped, whatever the length claims (2^32 - 1 is the one
    // that made a zero-byte allocation of length + 1 elsewhere).
    {Field::failure_reason_length, 0, Does::ends, error_line},
    {Field::failure_reason_length, 1, Does::ends, error_line},
    {Field::failure_reason_length, 254, Does::ends, error_line},
    {Field::failure_reason_length, 255, Does::ends, error_line},
    {Field::failure_reason_length, 256, Does::ends, error_line},
    {Field::failure_reason_length, 16001, Does::ends, error_line},
    {Field::failure_reason_length, 65535, Does::ends, error_line},
    {Field::failure_reason_length, two_31, Does::ends, error_line},
    {Field::failure_reason_length, max_32, Does::ends, error_line},
    // One byte: 0-3 are known (3 is ServerCutText), the rest cannot be skipped.
    {Field::message_type, 0, Does::skips},
    {Field::message_type, 1, Does::skips},
    {Field::message_type, 2, Does::draws},
    {Field::message_type, 3, Does::skips},
    {Field::message_type, 4, Does::ends, "Unknown server message type 4. Exiting to DOS."},
    {Field::message_type, 255, Does::ends, "Unknown server message type 255. Exiting to DOS."},
    // Only the low byte selects the drawing; the line names the whole field.
    {Field::encoding, 0, Does::draws},
    {Field::encoding, 1, Does::ends, "Unknown rectangle encoding 1. Exiting to DOS."},
    {Field::encoding, 2, Does::draws},
    {Field::encoding, 3, Does::ends, "Unknown rectangle encoding 3. Exiting to DOS."},
    {Field::encoding, 32767, Does::ends, "Unknown rectangle encoding 32767. Exiting to DOS."},
    {Field::encoding, 32768, Does::draws},
    {Field::encoding, 65535, Does::ends, "Unknown rectangle encoding 65535. Exiting to DOS."},
    {Field::encoding, two_31, Does::draws},
    {Field::encoding, max_32, Does::ends, "Unknown rectangle encoding -1. Exiting to DOS."},
};
// clang-format on

// The screen the row should leave, painted by the test's own rules, and the
// drawing calls that make it. A box is the pixels [x, x + w) x [y, y + h)
// that lie on the 640 x 480 screen.
struct Picture {
  std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(640 * 480, 0);
  std::int64_t plots = 0;  // plot_point calls
  std::int64_t fills = 0;  // fill_box calls

  void box(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h, std::uint8_t colour) {
    for (std::int64_t r = std::max<std::int64_t>(y, 0); r < std::min<std::int64_t>(y + h, 480);
         ++r) {
      for (std::int64_t c = std::max<std::int64_t>(x, 0); c < std::min<std::int64_t>(x + w, 640);
           ++c) {
        pixels[static_cast<std::size_t>(r * 640 + c)] = colour;
      }
    }
  }
  // A drawn Raw rectangle: every point goes to plot_point, off screen too,
  // except those beyond 16 bits, which raise "Overflow" and, with faults
  // skipped, are not plotted.
  void raw(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h, std::uint8_t colour) {
    plots += std::clamp<std::int64_t>(32768 - x, 0, w) * std::clamp<std::int64_t>(32768 - y, 0, h);
    box(x, y, w, h, colour);
  }
  // An RRE box: one whose corners do not fit 16 bits raises "Overflow" and,
  // with faults skipped, is not drawn at all.
  void rre_box(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h, std::uint8_t pixel) {
    auto fits = [](std::int64_t v) { return v >= -32768 && v <= 32767; };
    if (w == 0 || h == 0) return;
    if (!fits(x) || !fits(y) || !fits(x + w - 1) || !fits(y + h - 1)) return;
    ++fills;
    box(x, y, w, h, std::min<std::uint8_t>(pixel, 15));
  }
};

using Palette = std::array<PaletteEntry, 16>;

Palette default_palette() {
  Palette p;
  for (int i = 0; i < 16; ++i)
    p[static_cast<std::size_t>(i)] = ScreenModel::default_colour(i);
  return p;
}

// What the server sends for a row and what the viewer should make of it.
struct Scenario {
  std::uint32_t security = 1;
  Bytes after_security;  // what the server sends behind the security type
  // What of the reason after a security type 0 should be shown, if any.
  std::optional<Bytes> reason_shown;
  std::uint16_t framebuffer_width = 640;
  std::uint16_t framebuffer_height = 480;
  std::uint32_t name_length = 6;
  Bytes name = "office";  // the name bytes sent; fewer than promised when the server gives up
  Bytes stream;           // sent once the first picture is asked for
  bool stops_short = false;
  Picture picture;
  Palette palette = default_palette();
  int beeps = 1;  // the Bell after the stream
};

constexpr std::uint8_t raw_white = 255;  // a Raw pixel of colour 15

Bytes raw_rectangle(Picture& picture, std::uint16_t x, std::uint16_t y, std::uint16_t w,
                    std::uint16_t h, bool skipped = false) {
  Wire wire = testing::update(1);
  testing::rect(wire, x, y, w, h, 0).fill(std::size_t{w} * h, raw_white);
  if (!skipped) picture.raw(x, y, w, h, 15);
  return wire;
}

struct Sub {
  std::uint8_t pixel;
  std::uint16_t x, y, w, h;
};

Bytes rre_rectangle(Picture& picture, std::uint16_t x, std::uint16_t y, std::uint16_t w,
                    std::uint16_t h, const std::vector<Sub>& subs, std::uint32_t count_field = 0) {
  Wire wire = testing::update(1);
  testing::rect(wire, x, y, w, h, 2);
  wire.u32(count_field ? count_field : static_cast<std::uint32_t>(subs.size())).u8(4);
  picture.rre_box(x, y, w, h, 4);
  for (const Sub& s : subs) {
    wire.u8(s.pixel).u16(s.x).u16(s.y).u16(s.w).u16(s.h);
    picture.rre_box(std::int64_t{x} + s.x, std::int64_t{y} + s.y, s.w, s.h, s.pixel);
  }
  return wire;
}

Bytes name_pattern(std::size_t n) {
  Bytes name(n, ' ');
  for (std::size_t i = 0; i < n; ++i)
    name[i] = static_cast<char>('a' + i % 26);
  return name;
}

Scenario build(Field field, std::uint64_t value) {
  Scenario s;
  const auto v16 = static_cast<std::uint16_t>(value);
  const bool huge = value > largest_sent_whole;
  Picture& pic = s.picture;
  switch (field) {
    case Field::name_length:
      s.name_length = static_cast<std::uint32_t>(value);
      s.name = name_pattern(huge ? bounded_part : value);
      s.stops_short = huge;
      break;
    case Field::framebuffer_width:
    case Field::framebuffer_height:
      (field == Field::framebuffer_width ? s.framebuffer_width : s.framebuffer_height) = v16;
      s.stream = raw_rectangle(pic, 0, 0, 1, 1);
      break;
    case Field::rectangles: {
      Wire w = testing::update(v16);
      for (std::uint32_t i = 0; i < value; ++i) {
        const auto x = static_cast<std::uint16_t>(i % 640);
        const auto y = static_cast<std::uint16_t>(i / 640 % 480);
        testing::rect(w, x, y, 1, 1, 0).u8(raw_white);
        pic.raw(x, y, 1, 1, 15);
      }
      s.stream = w;
      break;
    }
    case Field::raw_x:
      s.stream = raw_rectangle(pic, v16, 10, 2, 2, value > 640);
      break;
    case Field::raw_y:
      s.stream = raw_rectangle(pic, 10, v16, 2, 2, value > 480);
      break;
    case Field::raw_width:
      s.stream = raw_rectangle(pic, 1, 10, v16, 1);
      break;
    case Field::raw_height:
      s.stream = raw_rectangle(pic, 10, 1, 1, v16);
      break;
    case Field::rre_x:
      s.stream = rre_rectangle(pic, v16, 10, 1, 2, {{5, 0, 0, 1, 1}});
      break;
    case Field::rre_y:
      s.stream = rre_rectangle(pic, 10, v16, 2, 1, {{5, 0, 0, 1, 1}});
      break;
    case Field::rre_width:
      s.stream = rre_rectangle(pic, 1, 10, v16, 2, {{5, 0, 0, 1, 1}});
      break;
    case Field::rre_height:
      s.stream = rre_rectangle(pic, 10, 1, 2, v16, {{5, 0, 0, 1, 1}});
      break;
    case Field::subrectangles: {
      std::vector<Sub> subs;
      const std::uint64_t sent = huge ? bounded_part / 9 : value;  // whole ones only
      for (std::uint64_t i = 0; i < sent; ++i) {
        subs.push_back({static_cast<std::uint8_t>(i % 16), static_cast<std::uint16_t>(i % 640),
                        static_cast<std::uint16_t>(i / 640 % 480), 1, 1});
      }
      s.stream = rre_rectangle(pic, 0, 0, 640, 480, subs, static_cast<std::uint32_t>(value));
      s.stops_short = huge;
      break;
    }
    case Field::subrectangle_x:
      s.stream = rre_rectangle(pic, 0, 0, 640, 480, {{5, v16, 0, 1, 1}});
      break;
    case Field::subrectangle_y:
      s.stream = rre_rectangle(pic, 0, 0, 640, 480, {{5, 0, v16, 1, 1}});
      break;
    case Field::subrectangle_width:
      s.stream = rre_rectangle(pic, 1, 1, 640, 480, {{5, 0, 0, v16, 1}});
      break;
    case Field::subrectangle_height:
      s.stream = rre_rectangle(pic, 1, 1, 640, 480, {{5, 0, 0, 1, v16}});
      break;
    case Field::first_colour:
      s.stream = Wire{}.u8(1).u8(0).u16(v16).u16(1).u16(0xFFFF).u16(0x8000).u16(0);
      if (value <= 15) s.palette[v16] = {63, 32, 0};
      break;
    case Field::colours: {
      Wire w = Wire{}.u8(1).u8(0).u16(0).u16(v16);
      for (std::uint32_t i = 0; i < value; ++i) {
        w.u16(i % 2 ? 0xFFFF : 0).u16((i % 16) * 4369).u16(0);
        if (i <= 15) {
          const auto green = static_cast<std::uint8_t>(std::lround((i % 16) * 4369 * 63 / 65535.0));
          s.palette[i] = {static_cast<std::uint8_t>(i % 2 ? 63 : 0), green, 0};
        }
      }
      s.stream = w;
      break;
    }
    case Field::cut_text_length:
      s.stream = Wire{}
                     .u8(3)
                     .fill(3, 0)
                     .u32(static_cast<std::uint32_t>(value))
                     .fill(huge ? bounded_part : value, 'c');
      s.stops_short = huge;
      break;
    case Field::security_type:
      s.security = static_cast<std::uint32_t>(value);
      break;
    case Field::failure_reason_length: {
      // A server that claims more than is worth sending sends a part and,
      // once the viewer has taken it, closes.
      s.security = 0;
      const Bytes reason = name_pattern(huge ? bounded_part : value);
      s.after_security = Wire{}.u32(static_cast<std::uint32_t>(value)).text(reason);
      if (!reason.empty()) s.reason_shown = reason.substr(0, 255);
      break;
    }
    case Field::message_type:
      switch (value) {
        case 0:
          s.stream = testing::update(0);
          break;
        case 1:
          s.stream = Wire{}.u8(1).u8(0).u16(0).u16(0);
          break;
        case 2:
          s.stream = Wire{}.u8(2);
          s.beeps = 2;
          break;
        case 3:
          s.stream = Wire{}.u8(3).fill(3, 0).u32(0);
          break;
        default:
          s.stream = Wire{}.u8(static_cast<std::uint8_t>(value));
          break;
      }
      break;
    case Field::encoding: {
      Wire w = testing::update(1);
      testing::rect(w, 5, 5, 2, 2, static_cast<std::uint32_t>(value));
      if ((value & 0xFF) == 0) {
        w.fill(4, raw_white);
        pic.raw(5, 5, 2, 2, 15);
      } else if ((value & 0xFF) == 2) {
        w.u32(0).u8(7);
        pic.rre_box(5, 5, 2, 2, 7);
      }
      s.stream = w;
      break;
    }
  }
  if (s.stops_short) s.beeps = 0;
  return s;
}

using Case = proof::Case<Row>;
using proof::Mode;

std::string case_name(const ::testing::TestParamInfo<Case>& info) {
  return proof::case_name(
      std::string(field_name(info.param.row.field)) + "_" + std::to_string(info.param.row.value),
      info.param.mode);
}

class BadInput : public ::testing::TestWithParam<Case> {};

TEST_P(BadInput, DoesWhatItsRowSaysWithinBounds) {
  const Row& row = GetParam().row;
  const Mode mode = GetParam().mode;
  const bool after_key = mode != Mode::before_key;
  const Scenario s = build(row.field, row.value);
  ASSERT_EQ(s.stops_short, row.does == Does::disconnected) << "the row and its stream disagree";

  BoundedRun run;
  run.copy_reads_whole();
  // Typed at once; it waits for the end of the handshake and goes out then.
  if (after_key) run.h.platform.keys = {"k"};
  if (s.stops_short) run.close = BoundedRun::Close::when_drained;

  const Bytes init =
      proof::server_init_claiming(s.framebuffer_width, s.framebuffer_height, s.name_length, s.name);
  const auto viewport_width = std::min<std::uint16_t>(640, s.framebuffer_width);
  const auto viewport_height = std::min<std::uint16_t>(480, s.framebuffer_height);
  // ServerInit comes a byte at a time as the buffer nears 16000 bytes, so
  // that the longest name kept whole is exactly the one the buffer's rule gives.
  std::vector<BoundedRun::Turn> turns = {
      {"", "RFB 003.008\n"}, {"RFB 003.003\n", Wire{}.u32(s.security).text(s.after_security)}};
  // A server that lets the client in goes on; one that refuses it closes
  // once it has said so.
  if ((s.security & 0xFF) == 1) {
    turns.insert(turns.end(),
                 {{"\x01", init.substr(0, 12288)},
                  {"", init.size() > 12288 ? init.substr(12288, 16100 - 12288) : Bytes(), 1},
                  {"", init.size() > 16100 ? init.substr(16100) : Bytes()},
                  {proof::update_request(false, viewport_width, viewport_height),
                   s.stream + (s.stops_short ? "" : "\x02")}});
  }
  run.play(turns);

  // Version and security type whole, then half of what follows.
  if (mode == Mode::closed_halfway) run.close_halfway(12 + 4, init.size() + s.stream.size());

  const std::optional<int> code = run.run();
  auto& platform = run.h.platform;
  ASSERT_TRUE(code.has_value()) << "the pass limit ran out";
  EXPECT_FALSE(run.watchdog_fired) << "the program stalled until Alt+Esc";
  EXPECT_TRUE(run.bound_held()) << "a read with " << run.largest_at_read << " bytes waiting";
  // A handshake that never ends never sends the key.
  EXPECT_EQ(run.h.p.keyboard.skip_faults,
            after_key && run.h.p.session.protocol_state == ProtocolState::running);

  const bool refused_at_security =
      (row.field == Field::security_type || row.field == Field::failure_reason_length) &&
      row.does == Does::ends;
  if (mode == Mode::closed_halfway) {
    EXPECT_EQ(code, refused_at_security ? 1 : 0);
    EXPECT_EQ(platform.fault, std::nullopt);
    EXPECT_EQ(run.connection_closes(), 1);
    EXPECT_FALSE(platform.graphics_mode);
    if (refused_at_security) {
      EXPECT_TRUE(run.has_line(row.line));  // the refusal came whole before the close
    } else {
      EXPECT_EQ(run.last_line(), "Server disconnected!");
    }
    return;
  }

  const bool reported = row.does == Does::faults && !after_key;
  if (reported) {
    EXPECT_EQ(*code, 255);
    EXPECT_EQ(platform.fault, "Overflow");
    EXPECT_EQ(run.connection_closes(), 0) << "a fault report leaves the connection as it is";
    return;
  }
  EXPECT_EQ(platform.fault, std::nullopt);
  EXPECT_EQ(*code, row.does == Does::ends ? 1 : 0);
  EXPECT_EQ(run.connection_closes(), 1);
  EXPECT_FALSE(platform.graphics_mode);
  switch (row.does) {
    case Does::ends:
      EXPECT_TRUE(run.has_line(row.line)) << run.last_line();
      EXPECT_FALSE(run.has_line("Server disconnected!"));
      EXPECT_EQ(platform.beeps, 0);
      if (s.reason_shown) {
        EXPECT_EQ(run.last_line(), "The server's reason: " + *s.reason_shown);
        EXPECT_TRUE(platform.glyphs.ends_with(*s.reason_shown)) << "the reason as glyphs";
      } else {
        EXPECT_EQ(platform.console.find("The server's reason"), Bytes::npos);
      }
      return;
    case Does::disconnected:
      // What did arrive was still taken as what it is.
      EXPECT_EQ(run.last_line(), "Server disconnected!");
      EXPECT_EQ(platform.beeps, 0);
      break;
    case Does::skips:
      EXPECT_EQ(s.picture.plots + s.picture.fills, 0) << "the row and its picture disagree";
      [[fallthrough]];
    case Does::draws:
    case Does::faults:
      EXPECT_EQ(run.last_line(), "Server disconnected!");
      EXPECT_EQ(platform.beeps, s.beeps) << "the Bell after the message was not read in step";
      EXPECT_EQ(run.h.p.session.receive_buffer.size(), 0u);
      break;
  }
  const auto& screen = platform.screen.pixels();
  const auto diff =
      std::memcmp(screen.data(), s.picture.pixels.data(), screen.size()) == 0
          ? screen.end()
          : std::mismatch(screen.begin(), screen.end(), s.picture.pixels.begin()).first;
  if (diff != screen.end()) {
    const auto at = diff - screen.begin();
    ADD_FAILURE() << "pixel " << at % 640 << "," << at / 640 << " is " << int{*diff} << ", not "
                  << int{s.picture.pixels[static_cast<std::size_t>(at)]};
  }
  EXPECT_EQ(platform.screen.palette(), s.palette);
  EXPECT_EQ(platform.plot_calls, s.picture.plots);
  EXPECT_EQ(platform.fill_calls, s.picture.fills);

  // What the handshake made of the fields, for every row that got that far.
  const std::size_t shown = std::min<std::size_t>(s.name.size(), longest_whole_name);
  EXPECT_TRUE(run.has_line("Host title: " + s.name.substr(0, shown)));
  EXPECT_TRUE(run.has_line("Host desktop: " + std::to_string(s.framebuffer_width) + " x " +
                           std::to_string(s.framebuffer_height)));
  EXPECT_EQ(run.h.p.session.viewport_width, viewport_width);
  EXPECT_EQ(run.h.p.session.viewport_height, viewport_height);
}

INSTANTIATE_TEST_SUITE_P(Table, BadInput, ::testing::ValuesIn(proof::three_ways(rows)), case_name);

}  // namespace
}  // namespace kestrel
