// Hostile and broken Zlib and ZRLE data, a row per fault of the kind other
// viewers' decoders have had, each run in a whole session before the first
// key (a fault ends the program through the fault report), after it (the
// faulting step is skipped), and with the server closing halfway through.
// Each row ends in one of three ways: the rest of the stream read correctly
// (the rectangles after it drawn and the Bell after them rung), the line
// that says the data could not be inflated (exit code 1), or the fault
// report (exit code 255) - and never with a crash, a sanitizer's report, a
// stall or a receive buffer beyond its bound.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "rfb/messages.h"
#include "tests/fakes/deflater.h"
#include "tests/fakes/zrle_tiles.h"
#include "tests/proof/proof_harness.h"

namespace kestrel {
namespace {

using proof::BoundedRun;
using testing::Deflater;
using testing::Wire;

constexpr std::uint32_t max_32 = 0xFFFFFFFFu;

enum class Ends {
  rest_read,     // the rest of the stream read correctly
  inflate_line,  // the session ends with the line that says why
  fault,         // before the first key: the "Overflow" fault report; after it: rest_read
  disconnected,  // the data promised never comes: the server's close ends the session
};

struct Pixel {
  int x, y, colour;
};

// A rectangle's header and its compressed data with a length field that
// says how many bytes follow (or claims some other number).
Bytes compressed_rect(std::int32_t encoding, std::uint16_t x, std::uint16_t y, std::uint16_t w,
                      std::uint16_t h, BytesView data, std::uint32_t length_field) {
  Wire wire = testing::update(1);
  testing::rect(wire, x, y, w, h, static_cast<std::uint32_t>(encoding));
  return wire.u32(length_field).text(data);
}
Bytes compressed_rect(std::int32_t encoding, std::uint16_t x, std::uint16_t y, std::uint16_t w,
                      std::uint16_t h, BytesView data) {
  return compressed_rect(encoding, x, y, w, h, data, static_cast<std::uint32_t>(data.size()));
}

// A row's server bytes, made fresh for each run (each run a fresh stream).
struct Stream {
  Deflater zrle, zlib;
  Bytes bytes;
  bool stops_short = false;  // the server sends a bounded part and closes

  Stream& zrle_rect(std::uint16_t x, std::uint16_t y, std::uint16_t w, std::uint16_t h,
                    BytesView tiles) {
    bytes += compressed_rect(encoding::zrle, x, y, w, h, zrle.piece(tiles));
    return *this;
  }
  Stream& zlib_rect(std::uint16_t x, std::uint16_t y, std::uint16_t w, std::uint16_t h,
                    BytesView pixels) {
    bytes += compressed_rect(encoding::zlib, x, y, w, h, zlib.piece(pixels));
    return *this;
  }
  // One pixel of colour 15 at 7, 5 by each encoding on its stream so far:
  // drawn only if the stream is still in step.
  Stream& both_still_in_step() {
    zrle_rect(7, 5, 1, 1, "\x01\xFF");
    return zlib_rect(8, 5, 1, 1, "\xFF");
  }
  // The same in a played recording of 32-bit pixels (3 bytes in ZRLE).
  Stream& both_wide_still_in_step() {
    zrle_rect(7, 5, 1, 1, "\x01" + white_cpixel);
    return zlib_rect(8, 5, 1, 1, white_cpixel + Bytes(1, '\0'));
  }

  static inline const Bytes white_cpixel = "\xFF\xFF\xFF";
};

struct Row {
  const char* name;
  std::function<void(Stream&)> build;
  Ends ends;
  std::vector<Pixel> pixels;  // where the stream was read: what the screen shows
  const char* line = "";      // for inflate_line
  // ZRLE's compressed pixel: 1 byte in a session; 3 or 4 in a played
  // recording of 32-bit pixels of depth 24 or 32.
  int cpixel_bytes = 1;
};

const Pixel in_step_zrle{7, 5, 15}, in_step_zlib{8, 5, 15};

Bytes tile_of(std::initializer_list<std::uint8_t> bytes) {
  return Bytes(bytes.begin(), bytes.end());
}

// A packed tile of `colours` (17 to 127: no such subencoding) for a 4 x 4 tile.
Bytes packed_claiming(int colours) {
  Bytes tile(1, static_cast<char>(colours));
  tile.append(static_cast<std::size_t>(colours), '\x11');
  tile.append(16, '\0');
  return tile;
}

// A valid palette-run tile of 4 x 4 with `colours` entries, drawing entry
// colours - 1 (value 255) over the whole tile.
Bytes palette_runs_of(int colours, int index) {
  Bytes tile(1, static_cast<char>(128 + colours));
  for (int i = 0; i < colours; ++i)
    tile.push_back(static_cast<char>(i == colours - 1 ? 255 : 17));
  tile.push_back(static_cast<char>(128 | index));
  tile.push_back(15);  // a run of 16
  return tile;
}

Bytes many_255s(std::size_t n) {
  return Bytes(n, '\xFF');
}

std::vector<Row> rows() {
  std::vector<Row> r = {
      {"zlib length 2^32-1",
       [](Stream& s) {
         s.bytes =
             compressed_rect(encoding::zlib, 0, 0, 4, 4, s.zlib.piece(Bytes(16, '\xFF')), max_32);
         for (int i = 0; i < 20; ++i)
           s.bytes += s.zlib.piece(Bytes(4096, 'z'));
         s.stops_short = true;
       },
       Ends::disconnected,
       {{0, 0, 15}, {3, 3, 15}}},
      {"zrle length 2^32-1",
       [](Stream& s) {
         s.bytes = compressed_rect(encoding::zrle, 0, 0, 4, 4, s.zrle.piece("\x01\xFF"), max_32);
         for (int i = 0; i < 20; ++i)
           s.bytes += s.zrle.piece(Bytes(4096, 'z'));
         s.stops_short = true;
       },
       Ends::disconnected,
       {{0, 0, 15}, {3, 3, 15}}},
      {"zrle subencoding 129, unused",
       [](Stream& s) {
         s.zrle_rect(0, 0, 4, 4, tile_of({129, 0x11, 0x22, 0, 15})).both_still_in_step();
       },
       Ends::rest_read,
       {{0, 0, 0}, in_step_zrle, in_step_zlib}},
      {"zrle packed palette index beyond its 3 colours",
       [](Stream& s) {
         s.zrle_rect(0, 0, 4, 4, tile_of({3, 0x11, 0x22, 0x33, 0b00011011, 0, 0, 0}))
             .both_still_in_step();
       },
       Ends::rest_read,
       {{0, 0, 0}, in_step_zrle}},
      {"zrle palette run index beyond its 2 colours",
       [](Stream& s) {
         s.zrle_rect(0, 0, 4, 4, tile_of({130, 0x11, 0x22, 0x82, 15})).both_still_in_step();
       },
       Ends::rest_read,
       {{0, 0, 0}, in_step_zrle}},
      {"zrle palette single index beyond its 2 colours",
       [](Stream& s) {
         s.zrle_rect(0, 0, 4, 4, tile_of({130, 0x11, 0x22, 0x05})).both_still_in_step();
       },
       Ends::rest_read,
       {{0, 0, 0}, in_step_zrle}},
      {"zrle plain run one past a 4 x 4 tile",
       [](Stream& s) {
         s.zrle_rect(0, 0, 4, 4, tile_of({128, 0xFF, 16})).both_still_in_step();
       },
       Ends::rest_read,
       {{0, 0, 0}, in_step_zrle}},
      {"zrle palette run past the tile after a first run",
       [](Stream& s) {
         s.zrle_rect(0, 0, 4, 4, tile_of({130, 0x11, 0xFF, 0x81, 9, 0x80, 6})).both_still_in_step();
       },
       Ends::rest_read,
       {{0, 0, 0}, in_step_zrle}},
      {"zrle run of 4097 in a 64 x 64 tile",
       [](Stream& s) {
         s.zrle_rect(0, 0, 64, 64, Bytes("\x80\xFF", 2) + many_255s(16) + "\x10")
             .both_still_in_step();
       },
       Ends::rest_read,
       {{0, 0, 0}, in_step_zrle}},
      {"zrle run length bytes of 255 that never end",
       [](Stream& s) {
         s.zrle_rect(0, 0, 64, 64, Bytes("\x80\xFF", 2) + many_255s(100000)).both_still_in_step();
       },
       Ends::rest_read,
       {{0, 0, 0}, in_step_zrle}},
      {"zrle tile data that ends inside the tile",
       [](Stream& s) {
         s.zrle_rect(0, 0, 4, 4, Bytes(1, '\0') + Bytes(10, '\xFF')).both_still_in_step();
       },
       Ends::rest_read,
       {{0, 0, 0}, in_step_zrle}},
      {"zrle bomb: 32 MiB of zeros after the last tile",
       [](Stream& s) {
         s.zrle_rect(0, 0, 4, 4, Bytes("\x01\xFF", 2) + Bytes(32u << 20, '\0'))
             .both_still_in_step();
       },
       Ends::rest_read,
       {{0, 0, 15}, {3, 3, 15}, in_step_zrle, in_step_zlib}},
      {"zlib bomb: 32 MiB of zeros after the pixels",
       [](Stream& s) {
         s.zlib_rect(0, 0, 4, 4, Bytes(16, '\xFF') + Bytes(32u << 20, '\0')).both_still_in_step();
       },
       Ends::rest_read,
       {{0, 0, 15}, {3, 3, 15}, in_step_zrle, in_step_zlib}},
      {"zrle truncated: the data is the first half of the tile's",
       [](Stream& s) {
         const Bytes whole = s.zrle.piece(Bytes(1, '\0') + Bytes(4096, '\x11'));
         s.bytes = compressed_rect(encoding::zrle, 0, 0, 64, 64, whole.substr(0, whole.size() / 2));
       },
       Ends::rest_read,
       {}},
      {"zlib truncated: the data is the first half of the pixels'",
       [](Stream& s) {
         Bytes pixels;
         for (int i = 0; i < 4096; ++i)
           pixels.push_back(static_cast<char>(i * 7));
         const Bytes whole = s.zlib.piece(pixels);
         s.bytes = compressed_rect(encoding::zlib, 0, 0, 64, 64, whole.substr(0, whole.size() / 2));
       },
       Ends::rest_read,
       {}},
      {"zrle data that is no zlib stream",
       [](Stream& s) { s.bytes = compressed_rect(encoding::zrle, 0, 0, 4, 4, "garbage!"); },
       Ends::inflate_line,
       {},
       "The server's ZRLE data could not be inflated: incorrect header check. Exiting to DOS."},
      {"zlib data that is no zlib stream",
       [](Stream& s) { s.bytes = compressed_rect(encoding::zlib, 0, 0, 4, 4, "garbage!"); },
       Ends::inflate_line,
       {},
       "The server's Zlib data could not be inflated: incorrect header check. Exiting to DOS."},
      {"zrle stream broken in its second rectangle",
       [](Stream& s) {
         s.zrle_rect(0, 0, 4, 4, "\x01\xFF");
         s.bytes +=
             compressed_rect(encoding::zrle, 4, 0, 4, 4, "\x06\x00");  // a reserved block type
       },
       Ends::inflate_line,
       {},
       "The server's ZRLE data could not be inflated: invalid block type. Exiting to DOS."},
      {"zrle stream that ends, then goes on",
       [](Stream& s) {
         s.bytes = compressed_rect(encoding::zrle, 0, 0, 4, 4, testing::zlib_compress("\x01\xFF"));
         s.bytes += compressed_rect(encoding::zrle, 4, 0, 4, 4, s.zrle.piece("\x01\xFF"));
       },
       Ends::inflate_line,
       {},
       "The server's ZRLE data could not be inflated: the compressed stream ended early. Exiting "
       "to DOS."},
      {"zero-sized rectangles, with and without data",
       [](Stream& s) {
         s.zrle_rect(0, 0, 0, 0, "").zrle_rect(1, 1, 0, 10, "ignored").zrle_rect(1, 1, 10, 0, "x");
         s.bytes += compressed_rect(encoding::zrle, 0, 0, 0, 0, "");
         s.zlib_rect(0, 0, 0, 0, "").zlib_rect(1, 1, 0, 10, "ignored").zlib_rect(1, 1, 10, 0, "");
         s.bytes += compressed_rect(encoding::zlib, 0, 0, 0, 0, "");
         s.both_still_in_step();
       },
       Ends::rest_read,
       {in_step_zrle, in_step_zlib}},
      {"zrle 65535 x 65535 of solid tiles",
       [](Stream& s) {
         Bytes tiles;
         for (int i = 0; i < 1024 * 1024; ++i)
           tiles += "\x01\xFF";
         s.zrle_rect(0, 0, 65535, 65535, tiles).both_still_in_step();
       },
       Ends::fault,
       {{0, 0, 15}, {639, 479, 15}, in_step_zrle, in_step_zlib}},
      {"zlib 65535 x 65535 with two rows of pixels",
       [](Stream& s) {
         s.zlib_rect(0, 0, 65535, 65535, Bytes(2 * 65535, '\xFF')).both_still_in_step();
       },
       Ends::fault,
       {{0, 0, 15}, {639, 1, 15}, {0, 2, 0}, in_step_zrle, in_step_zlib}},
  };
  // The checks of the tiles again with 3-byte pixels, where a pixel can be
  // cut by the data's end and a tile may not fit the window whole.
  const Bytes c = Stream::white_cpixel;
  const Bytes red("\0\0\xAA", 3);  // blue, green, red: little-endian
  const std::vector<Row> wide = {
      {"32-bit: zrle packed palette index beyond its 3 colours",
       [=](Stream& s) {
         s.zrle_rect(0, 0, 4, 4, "\x03" + c + red + c + Bytes("\x1B\0\0\0", 4))
             .both_wide_still_in_step();
       },
       Ends::rest_read,
       {{0, 0, 0}, in_step_zrle, in_step_zlib}},
      {"32-bit: zrle palette run index beyond its 2 colours",
       [=](Stream& s) {
         s.zrle_rect(0, 0, 4, 4, "\x82" + c + red + "\x82\x0F").both_wide_still_in_step();
       },
       Ends::rest_read,
       {{0, 0, 0}, in_step_zrle, in_step_zlib}},
      {"32-bit: zrle palette single index beyond its 2 colours",
       [=](Stream& s) {
         s.zrle_rect(0, 0, 4, 4, "\x82" + c + red + "\x05").both_wide_still_in_step();
       },
       Ends::rest_read,
       {{0, 0, 0}, in_step_zrle, in_step_zlib}},
      {"32-bit: zrle palette runs of 127 colours",
       [=](Stream& s) {
         Bytes tile = "\xFF";  // 128 + 127
         for (int i = 0; i < 126; ++i)
           tile += red;
         s.zrle_rect(0, 0, 4, 4, tile + c + "\xFE\x0F").both_wide_still_in_step();
       },
       Ends::rest_read,
       {{0, 0, 15}, {3, 3, 15}, in_step_zrle, in_step_zlib}},
      {"32-bit: zrle plain run one past a 4 x 4 tile",
       [=](Stream& s) { s.zrle_rect(0, 0, 4, 4, "\x80" + c + "\x10").both_wide_still_in_step(); },
       Ends::rest_read,
       {{0, 0, 0}, in_step_zrle, in_step_zlib}},
      {"32-bit: zrle plain run past the tile after a first run",
       [=](Stream& s) {
         s.zrle_rect(0, 0, 4, 4, "\x80" + c + "\x09" + red + "\x06").both_wide_still_in_step();
       },
       Ends::rest_read,
       {{0, 0, 0}, in_step_zrle, in_step_zlib}},
      {"32-bit: zrle run length bytes of 255 that never end",
       [=](Stream& s) {
         s.zrle_rect(0, 0, 64, 64, "\x80" + c + many_255s(100000)).both_wide_still_in_step();
       },
       Ends::rest_read,
       {{0, 0, 0}, in_step_zrle, in_step_zlib}},
      {"32-bit: zrle plain runs whose last pixel the data's end cuts",
       [=](Stream& s) {
         s.zrle_rect(0, 0, 4, 4, "\x80" + c + "\x0E" + c.substr(0, 2)).both_wide_still_in_step();
       },
       Ends::rest_read,
       {{0, 0, 0}, in_step_zrle, in_step_zlib}},
      {"32-bit: zrle raw tile that ends inside its last row",
       [=](Stream& s) {
         Bytes tile(1, '\0');
         for (int i = 0; i < 64 * 63 + 10; ++i)
           tile += c;
         s.zrle_rect(0, 0, 64, 64, tile).both_wide_still_in_step();
       },
       Ends::rest_read,
       {{0, 0, 0}, in_step_zrle, in_step_zlib}},
      {"32-bit: zrle 64 x 64 of one-pixel runs, more than the window holds",
       [=](Stream& s) {
         Bytes tile = "\x80";
         for (int i = 0; i < 64 * 64; ++i)
           tile += (i % 2 ? red : c) + Bytes(1, '\0');
         s.zrle_rect(0, 0, 64, 64, tile).both_wide_still_in_step();
       },
       Ends::rest_read,
       {{0, 0, 15}, {1, 0, 4}, {62, 63, 15}, {63, 63, 4}, in_step_zrle, in_step_zlib}},
      {"32-bit: zrle 64 x 64 raw tile of 3-byte pixels, read a row at a time",
       [=](Stream& s) {
         Bytes tile(1, '\0');
         for (int i = 0; i < 64 * 64; ++i)
           tile += i == 64 * 64 - 1 ? red : c;
         s.zrle_rect(0, 0, 64, 64, tile).both_wide_still_in_step();
       },
       Ends::rest_read,
       {{0, 0, 15}, {62, 63, 15}, {63, 63, 4}, in_step_zrle, in_step_zlib}},
      {"32-bit: zlib data that ends inside a pixel",
       [=](Stream& s) {
         Bytes pixels;
         for (int i = 0; i < 15; ++i)
           pixels += c + Bytes(1, '\0');
         s.zlib_rect(0, 0, 4, 4, pixels + "\xFF\xFF").both_wide_still_in_step();
       },
       Ends::rest_read,
       {{0, 0, 15}, {2, 3, 15}, {3, 3, 0}, in_step_zrle, in_step_zlib}},
  };
  for (Row row : wide) {
    row.cpixel_bytes = 3;
    r.push_back(row);
  }
  // Depth 32: the whole pixel in ZRLE too, a raw tile more than the window.
  Row deep{"32-bit of depth 32: zrle 64 x 64 raw tile of 4-byte pixels",
           [](Stream& s) {
             Bytes tile(1, '\0');
             for (int i = 0; i < 64 * 64; ++i)
               tile += i == 64 * 64 - 1 ? Bytes("\0\0\xAA\0", 4) : Bytes("\xFF\xFF\xFF\0", 4);
             s.zrle_rect(0, 0, 64, 64, tile);
             s.zrle_rect(7, 5, 1, 1, Bytes("\x01\xFF\xFF\xFF\0", 5));
           },
           Ends::rest_read,
           {{0, 0, 15}, {62, 63, 15}, {63, 63, 4}, in_step_zrle}};
  deep.cpixel_bytes = 4;
  r.push_back(deep);
  // Packed palettes of 17 to 127 colours are no subencoding; runs of a
  // palette of that many colours are (one viewer kept 16 entries for them).
  for (const int colours : {17, 64, 127}) {
    static std::vector<std::string> names;
    names.push_back("zrle packed palette of " + std::to_string(colours) + ", unused");
    r.push_back({names.back().c_str(),
                 [colours](Stream& s) {
                   s.zrle_rect(0, 0, 4, 4, packed_claiming(colours)).both_still_in_step();
                 },
                 Ends::rest_read,
                 {{0, 0, 0}, in_step_zrle}});
    names.push_back("zrle palette runs of " + std::to_string(colours) + " colours");
    r.push_back(
        {names.back().c_str(),
         [colours](Stream& s) {
           s.zrle_rect(0, 0, 4, 4, palette_runs_of(colours, colours - 1)).both_still_in_step();
         },
         Ends::rest_read,
         {{0, 0, 15}, {3, 3, 15}, in_step_zrle}});
    names.push_back("zrle palette runs of " + std::to_string(colours) + ", index one beyond");
    r.push_back({names.back().c_str(),
                 [colours](Stream& s) {
                   s.zrle_rect(0, 0, 4, 4, palette_runs_of(colours, colours)).both_still_in_step();
                 },
                 Ends::rest_read,
                 {{0, 0, 0}, in_step_zrle}});
  }
  return r;
}

using Case = proof::Case<Row>;
using proof::Mode;

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.row.name;
}

std::string case_name(const ::testing::TestParamInfo<Case>& info) {
  return proof::case_name(std::to_string(info.index) + "_" + info.param.row.name, info.param.mode);
}

class CompressedInput : public ::testing::TestWithParam<Case> {};

TEST_P(CompressedInput, EndsAsItsRowSaysWithinBounds) {
  const Row& row = GetParam().row;
  const Mode mode = GetParam().mode;
  Stream s;
  row.build(s);
  ASSERT_EQ(s.stops_short, row.ends == Ends::disconnected) << "the row and its stream disagree";

  BoundedRun run;
  run.copy_reads_whole();
  run.h.p.settings.switches.set_value("/ENCODINGS", "");  // the switch that announces them
  if (row.cpixel_bytes > 1) run.h.p.settings.switches.set_value("/PLAY", "wide.fbs");
  if (mode != Mode::before_key) run.h.platform.keys = {"k"};
  if (s.stops_short) run.close = BoundedRun::Close::when_drained;
  Bytes deep_format = proof::wide_format;
  deep_format[1] = 32;  // depth
  std::vector<BoundedRun::Turn> turns =
      row.cpixel_bytes == 1
          ? proof::handshake()
          : proof::played_handshake(row.cpixel_bytes == 3 ? proof::wide_format : deep_format);
  turns.push_back(
      {proof::update_request(false, 640, 480), s.bytes + (s.stops_short ? "" : "\x02")});
  run.play(turns);
  if (mode == Mode::closed_halfway) run.close_halfway(proof::handshake_bytes, s.bytes.size());

  const std::optional<int> code = run.run();
  const auto& platform = run.h.platform;
  ASSERT_TRUE(code.has_value()) << "the pass limit ran out";
  EXPECT_FALSE(run.watchdog_fired) << "the program stalled until Alt+Esc";
  EXPECT_TRUE(run.bound_held()) << "a read with " << run.largest_at_read << " bytes waiting";
  EXPECT_LE(platform.inflate_opened.size(), 2u);

  if (mode == Mode::closed_halfway) {
    // The close ends it, unless the data was found broken first.
    EXPECT_EQ(platform.fault, std::nullopt);
    if (*code == 1) {
      EXPECT_EQ(row.ends, Ends::inflate_line);
      EXPECT_EQ(run.last_line(), row.line);
    } else {
      EXPECT_EQ(*code, 0);
      EXPECT_EQ(run.last_line(), "Server disconnected!");
    }
    EXPECT_EQ(run.connection_closes(), 1);
    return;
  }
  if (row.ends == Ends::fault && mode == Mode::before_key) {
    EXPECT_EQ(*code, 255);
    EXPECT_EQ(platform.fault, "Overflow");
    return;
  }
  EXPECT_EQ(platform.fault, std::nullopt);
  EXPECT_EQ(run.connection_closes(), 1);
  EXPECT_FALSE(platform.graphics_mode);
  if (row.ends == Ends::inflate_line) {
    EXPECT_EQ(*code, 1);
    EXPECT_EQ(run.last_line(), row.line);
    EXPECT_EQ(platform.beeps, 0);
    return;
  }
  EXPECT_EQ(*code, 0);
  EXPECT_EQ(run.last_line(), "Server disconnected!");
  EXPECT_EQ(platform.beeps, row.ends == Ends::disconnected ? 0 : 1)
      << "the Bell after the rectangles was not read in step";
  for (const Pixel& px : row.pixels)
    EXPECT_EQ(platform.screen.pixel(px.x, px.y), px.colour) << "at " << px.x << "," << px.y;
}

INSTANTIATE_TEST_SUITE_P(Rows, CompressedInput, ::testing::ValuesIn(proof::three_ways(rows())),
                         case_name);

// No stream to be had ends the session the same way as one that fails.
TEST(CompressedInput, NoInflateStreamEndsTheSessionWithItsLine) {
  for (const std::int32_t encoding : {encoding::zlib, encoding::zrle}) {
    BoundedRun run;
    run.h.p.settings.switches.set_value("/ENCODINGS", "");
    run.h.platform.inflate_open_fails = true;
    std::vector<BoundedRun::Turn> turns = proof::handshake();
    turns.push_back(
        {proof::update_request(false, 640, 480),
         compressed_rect(encoding, 0, 0, 1, 1, testing::zlib_compress("\xFF")) + "\x02"});
    run.play(turns);
    EXPECT_EQ(run.run(), 1);
    EXPECT_EQ(run.last_line(),
              "The server's " + std::string(encoding == encoding::zlib ? "Zlib" : "ZRLE") +
                  " data could not be inflated: no inflate stream could be opened. "
                  "Exiting to DOS.");
  }
}

}  // namespace
}  // namespace kestrel
