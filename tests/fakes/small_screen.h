// A decoder's test bench: a program over the fake platform whose desktop is a
// few pixels across, with no driver and no handshake. The rectangle's bytes
// go straight into the receive buffer, the decoder draws them through the
// real surface, and the test reads the pixels back as rows of hex digits.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/decoders.h"
#include "display/pixel_mapping.h"
#include "display/server_messages.h"
#include "display/surface.h"
#include "program/program.h"
#include "rfb/incoming.h"
#include "tests/fakes/fake_platform.h"

namespace kestrel::testing {

struct SmallScreen {
  FakePlatform platform;
  Program p{platform};

  // A desktop of width x height shown whole, in the palette format or
  // ("/COLOR") in true colour, with status_line rows above it.
  explicit SmallScreen(int width = 4, int height = 4, bool true_colour = false,
                       int status_line = 0) {
    SessionState& s = p.session;
    s.framebuffer_width = width;
    s.framebuffer_height = height;
    s.viewport_width = static_cast<std::int16_t>(width);
    s.viewport_height = static_cast<std::int16_t>(height);
    s.status_line_height = static_cast<std::int16_t>(status_line);
    s.true_colour = true_colour;
    s.raw_pixel_divisor = 17.0f;
    choose_pixel_mapping(p);
  }

  // A panned view of width x height at x, y.
  void pan(int x, int y, int width, int height) {
    SessionState& s = p.session;
    s.panning = true;
    s.view_x = x;
    s.view_y = y;
    s.viewport_width = static_cast<std::int16_t>(width);
    s.viewport_height = static_cast<std::int16_t>(height);
  }

  // Decodes one rectangle of the encoding (through the table) from bytes,
  // which must be consumed exactly.
  void decode(std::int32_t encoding, std::int32_t x, std::int32_t y, std::int32_t width,
              std::int32_t height, BytesView bytes) {
    const Decoder* decoder = find_decoder(encoding);
    ASSERT_NE(decoder, nullptr) << encoding;
    p.session.receive_buffer.append(bytes);
    RectangleHeader header{x, y, width, height, encoding, static_cast<std::uint8_t>(encoding)};
    ServerStream in(p);
    Surface out(p);
    decoder->decode(header, in, out);
    EXPECT_TRUE(p.session.receive_buffer.empty()) << "bytes left after the rectangle";
  }

  // The screen's top-left width x height, a hex digit a pixel, a string a row.
  std::vector<std::string> rows(int width, int height) const {
    std::vector<std::string> out;
    for (int r = 0; r < height; ++r) {
      std::string row;
      for (int c = 0; c < width; ++c)
        row += "0123456789ABCDEF"[platform.screen.pixel(c, r) & 15];
      out.push_back(row);
    }
    return out;
  }
};

}  // namespace kestrel::testing
