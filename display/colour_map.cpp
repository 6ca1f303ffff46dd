#include "display/colour_map.h"

#include <algorithm>

#include "display/pixel_mapping.h"
#include "program/program.h"
#include "rfb/incoming.h"
#include "rfb/messages.h"

namespace kestrel {

namespace {

constexpr std::size_t colour_map_header_size = 6;
constexpr std::size_t colour_entry_size = 6;
// The Bell rings at most once in this many seconds.
constexpr float bell_interval_seconds = 0.25f;

}  // namespace

std::uint8_t palette_component(std::int32_t component) {
  const std::int32_t c = std::clamp(component, 0, 65535);
  const std::int32_t scaled = (c * 63 + 65535 / 2) / 65535;
  return static_cast<std::uint8_t>(std::min(scaled, 63));
}

void handle_colour_map(Program& p) {
  ReceiveBuffer& buffer = p.session.receive_buffer;
  await_bytes(p, colour_map_header_size);
  buffer.skip(2);  // type, padding
  top_up_receive_buffer(p);
  const std::int32_t first = buffer.u16();
  const std::int32_t number = buffer.u16();
  const bool played_map = p.display.follows_played_format && !p.display.played_format.true_colour;
  for (std::int32_t i = first; i < first + number; ++i) {
    await_bytes(p, colour_entry_size);
    if (played_map) {
      // A played recording's map: its pixels are shown through it, and the
      // palette keeps the 16 default colours they are shown in.
      const auto red = static_cast<std::uint8_t>(buffer.u16() >> 8);
      const auto green = static_cast<std::uint8_t>(buffer.u16() >> 8);
      const auto blue = static_cast<std::uint8_t>(buffer.u16() >> 8);
      if (i < 256) p.display.played_colour_map[static_cast<std::size_t>(i)] = {red, green, blue};
      continue;
    }
    const std::int32_t red = palette_component(buffer.u16());
    const std::int32_t green = palette_component(buffer.u16());
    const std::int32_t blue = palette_component(buffer.u16());
    // The palette has 16 entries; the rest of the map has nowhere to go.
    if (i > 15) continue;
    step(p.guard, [&] {
      p.platform.set_palette(static_cast<std::int16_t>(i), red + 256 * green + 65536 * blue);
    });
  }
  if (played_map) choose_pixel_mapping(p);
}

void handle_bell(Program& p) {
  DisplayState& d = p.display;
  ReceiveBuffer& buffer = p.session.receive_buffer;
  const float now = p.platform.clock_seconds();
  // A server may send Bells faster than a speaker can ring them, and each
  // would cost a pass of the main loop. One that comes too soon after the
  // last ring is dropped, and every Bell right behind it with it, in one go.
  // (A reading below the last one is the clock passing midnight: it rings.)
  if (d.bell_rung && now >= d.bell_rung_at && now - d.bell_rung_at < bell_interval_seconds) {
    std::size_t bells = 1;
    while (bells < buffer.size() && buffer[bells] == server_message::bell)
      ++bells;
    buffer.remove(bells);
    return;
  }
  p.platform.beep();
  d.bell_rung = true;
  d.bell_rung_at = now;
  buffer.skip(1);
}

}  // namespace kestrel
