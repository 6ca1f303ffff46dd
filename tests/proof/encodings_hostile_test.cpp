// Hostile input for the encodings of "/ENCODINGS", one table per decoder of
// the faults other viewers' decoders have had. Each row runs over a bounded
// program before the first key is sent (a fault ends it through the fault
// report), after it (the faulting step is skipped and the rest read in step),
// and with the server closing halfway through the row's bytes. A row that
// reads on is followed by a Bell that must ring; a row whose promise is not
// kept ends with "Server disconnected!". Never a hang, and the receive
// buffer's bound holds throughout.
#include <gtest/gtest.h>

#include <cctype>

#include "tests/proof/proof_harness.h"

namespace kestrel {
namespace {

using proof::BoundedRun;
using testing::Wire;

enum class Result {
  reads_on,      // the rest of the stream is read correctly: the Bell rings
  faults,        // a place beyond 16 bits: the fault report before the first key
  disconnected,  // promises more than the server sends: "Server disconnected!"
  // Both: its first row of tiles reaches beyond 16 bits before the rest is
  // found missing.
  faults_then_disconnected,
};

struct Row {
  const char* decoder;
  const char* what;
  Bytes stream;  // after the first request; a Bell follows unless disconnected
  Result result;
  // A played recording of 32-bit pixels rather than a session's bytes.
  bool wide = false;
};

constexpr std::uint32_t copy_rect = 1;
constexpr std::uint32_t hextile = 5;
constexpr std::uint32_t desktop_size = 0xFFFFFF21;
constexpr std::uint32_t last_rect = 0xFFFFFF20;
constexpr std::uint32_t extended_desktop_size = 0xFFFFFECC;
constexpr std::uint32_t cursor = 0xFFFFFF11;

Bytes one(std::uint16_t x, std::uint16_t y, std::uint16_t w, std::uint16_t h, std::uint32_t e,
          BytesView data) {
  Wire wire = testing::update(1);
  testing::rect(wire, x, y, w, h, e).text(data);
  return wire;
}

Bytes screens(std::uint8_t count, std::size_t sent) {
  Wire w = Wire{}.u8(count).fill(3, 0);
  for (std::size_t i = 0; i < sent; ++i)
    w.u32(static_cast<std::uint32_t>(i)).u16(0).u16(0).u16(640).u16(480).u32(0);
  return w;
}

std::vector<Row> rows() {
  const Bytes solid_tile = Wire{}.u8(2).u8(255);  // a background, no subrectangles
  return {
      {"CopyRect", "source beyond the desktop", one(0, 0, 8, 8, copy_rect, Wire{}.u16(639).u16(0)),
       Result::reads_on},
      {"CopyRect", "destination beyond the desktop",
       one(636, 476, 8, 8, copy_rect, Wire{}.u16(0).u16(0)), Result::reads_on},
      {"CopyRect", "65535 x 65535", one(0, 0, 65535, 65535, copy_rect, Wire{}.u16(0).u16(0)),
       Result::reads_on},
      {"CopyRect", "corners at 65535",
       one(65535, 65535, 1, 1, copy_rect, Wire{}.u16(65535).u16(65535)), Result::reads_on},
      {"CopyRect", "zero-sized", one(3, 3, 0, 0, copy_rect, Wire{}.u16(9).u16(9)),
       Result::reads_on},
      {"CopyRect", "source cut short", one(0, 0, 8, 8, copy_rect, Wire{}.u8(0)),
       Result::disconnected},
      {"Hextile", "zero-sized", one(0, 0, 0, 0, hextile, ""), Result::reads_on},
      {"Hextile", "subrectangles beyond the tile",
       one(0, 0, 4, 4, hextile, Wire{}.u8(2 | 8).u8(17).u8(2).u8(0x33).u8(0xF0).u8(0x00).u8(0xFF)),
       Result::reads_on},
      {"Hextile", "a first tile without a background",
       one(0, 0, 4, 4, hextile, Wire{}.u8(8 | 4).u8(255).u8(1).u8(0x00).u8(0x00)),
       Result::reads_on},
      {"Hextile", "foreground and coloured subrectangles",
       one(0, 0, 4, 4, hextile, Wire{}.u8(2 | 4 | 8 | 16).u8(1).u8(2).u8(1).u8(3).u8(0).u8(0)),
       Result::reads_on},
      {"Hextile", "255 coloured subrectangles, each beyond a 1 x 1 tile",
       one(0, 0, 1, 1, hextile, Wire{}.u8(2 | 8 | 16).u8(1).u8(255).fill(765, 0x11)),
       Result::reads_on},
      // 2048 tiles in one row, those beyond column 32767 not placeable.
      {"Hextile", "wider than 16 bits place",
       one(0, 0, 65535, 1, hextile,
           [&] {
             Wire w = Wire{}.text(solid_tile);
             w.fill(4095, 0);  // the rest: background kept
             return Bytes(w);
           }()),
       Result::faults},
      {"Hextile", "65535 x 65535, its tiles never all sent",
       one(0, 0, 65535, 65535, hextile, Bytes(solid_tile) + Bytes(30000, '\0')),
       Result::faults_then_disconnected},
      {"Hextile", "a raw tile cut short", one(0, 0, 16, 16, hextile, Wire{}.u8(1).fill(100, 9)),
       Result::disconnected},
      {"Hextile", "32-bit: 255 coloured subrectangles, each beyond a 1 x 1 tile",
       one(0, 0, 1, 1, hextile, Wire{}.u8(2 | 8 | 16).u32(1).u8(255).fill(255 * 6, 0x11)),
       Result::reads_on, true},
      {"Hextile", "32-bit: a raw tile of 16 x 16, four bytes a pixel",
       one(0, 0, 16, 16, hextile, Wire{}.u8(1).fill(1024, 0xFF)), Result::reads_on, true},
      {"Hextile", "32-bit: a raw tile cut short",
       one(0, 0, 16, 16, hextile, Wire{}.u8(1).fill(1021, 0xFF)), Result::disconnected, true},
      {"Hextile", "32-bit: a background cut inside its pixel",
       one(0, 0, 16, 16, hextile, Wire{}.u8(2).u8(0xFF).u8(0xFF)), Result::disconnected, true},
      {"DesktopSize", "65535 x 65535", one(0, 0, 65535, 65535, desktop_size, ""), Result::reads_on},
      {"DesktopSize", "0 x 0", one(0, 0, 0, 0, desktop_size, ""), Result::reads_on},
      {"ExtendedDesktopSize", "255 screens",
       one(0, 0, 1024, 768, extended_desktop_size, screens(255, 255)), Result::reads_on},
      {"ExtendedDesktopSize", "0 screens",
       one(0, 0, 800, 600, extended_desktop_size, screens(0, 0)), Result::reads_on},
      {"ExtendedDesktopSize", "255 screens promised, 3 sent",
       one(0, 0, 1024, 768, extended_desktop_size, screens(255, 3)), Result::disconnected},
      {"ExtendedDesktopSize", "refused, reason 1 and status 65535",
       one(1, 65535, 65535, 65535, extended_desktop_size, screens(1, 1)), Result::reads_on},
      {"Cursor", "65535 x 65535, its bytes never all sent",
       one(0, 0, 65535, 65535, cursor, Bytes(30000, '\x55')), Result::disconnected},
      {"Cursor", "a mask shorter than its rectangle",
       one(0, 0, 16, 16, cursor, Wire{}.fill(256, 9).fill(20, 0xFF)), Result::disconnected},
      {"Cursor", "257 x 256, read through",
       one(0, 0, 257, 256, cursor, Wire{}.fill(257 * 256 + 33 * 256, 0xFF)), Result::reads_on},
      {"Cursor", "0 x 0, hotspot at 65535", one(65535, 65535, 0, 0, cursor, ""), Result::reads_on},
      {"Cursor", "1 x 1, hotspot at 65535",
       one(65535, 65535, 1, 1, cursor, Wire{}.u8(255).u8(0x80)), Result::reads_on},
      {"LastRect", "after one of 65535 rectangles",
       [] {
         Wire w = testing::update(65535);
         testing::rect(w, 0, 0, 1, 1, 0).u8(255);
         testing::rect(w, 65535, 65535, 65535, 65535, last_rect);
         return Bytes(w);
       }(),
       Result::reads_on},
  };
}

using Case = proof::Case<Row>;
using proof::Mode;

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.row.decoder << ": " << c.row.what;
}

std::string case_name(const ::testing::TestParamInfo<Case>& info) {
  return proof::case_name(std::string(info.param.row.decoder) + "_" + info.param.row.what,
                          info.param.mode);
}

class EncodingsHostile : public ::testing::TestWithParam<Case> {};

TEST_P(EncodingsHostile, EndsAsItsRowSaysWithinBounds) {
  const Row& row = GetParam().row;
  const Mode mode = GetParam().mode;
  const bool short_stream =
      row.result == Result::disconnected || row.result == Result::faults_then_disconnected;
  const bool faults =
      row.result == Result::faults || row.result == Result::faults_then_disconnected;
  BoundedRun run;
  run.copy_reads_whole();
  run.h.p.settings.switches.set_value("/ENCODINGS", "");
  if (row.wide) run.h.p.settings.switches.set_value("/PLAY", "wide.fbs");
  if (mode != Mode::before_key) run.h.platform.keys = {"k"};
  std::vector<BoundedRun::Turn> turns =
      row.wide ? proof::played_handshake(proof::wide_format) : proof::handshake();
  turns.push_back(
      {proof::update_request(false, 640, 480), row.stream + (short_stream ? "" : "\x02")});
  run.play(turns);
  if (short_stream) run.close = BoundedRun::Close::when_drained;
  if (mode == Mode::closed_halfway) run.close_halfway(proof::handshake_bytes, row.stream.size());
  const std::optional<int> code = run.run();
  ASSERT_TRUE(code.has_value()) << "the pass limit ran out";
  EXPECT_FALSE(run.watchdog_fired) << "the program stalled until Alt+Esc";
  EXPECT_TRUE(run.bound_held()) << "a read with " << run.largest_at_read << " bytes waiting";
  const auto& platform = run.h.platform;
  if (faults && mode == Mode::before_key) {
    EXPECT_EQ(code, 255);
    EXPECT_EQ(platform.fault, std::optional<std::string>("Overflow"));
    return;
  }
  if (mode == Mode::closed_halfway || short_stream) {
    EXPECT_EQ(code, 0);
    EXPECT_EQ(run.last_line(), "Server disconnected!");
    return;
  }
  EXPECT_EQ(platform.fault, std::nullopt);
  EXPECT_EQ(platform.beeps, 1) << "the Bell after the row was read in step";
  EXPECT_EQ(code, 0);
  EXPECT_EQ(run.last_line(), "Server disconnected!");
}

INSTANTIATE_TEST_SUITE_P(Table, EncodingsHostile, ::testing::ValuesIn(proof::three_ways(rows())),
                         case_name);

}  // namespace
}  // namespace kestrel
