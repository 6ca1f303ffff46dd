// Scripted sessions at the fake driver: a fixture session that the server
// cuts off after every one of its bytes, and streams far longer than the
// receive buffer, made piece by piece as the program reads them so that the
// test never holds more than a piece or two.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "tests/proof/proof_harness.h"

namespace kestrel {
namespace {

using proof::BoundedRun;
using testing::Wire;

// The handshake, then, once the first picture is asked for: an update with a
// Raw and an RRE rectangle, a colour map, a Bell and cut text. A security
// type of 0 comes with its reason, as a refusing server sends it.
std::vector<BoundedRun::Turn> fixture_session(std::uint32_t security, std::size_t piece) {
  Wire update = testing::update(2);
  testing::rect(update, 1, 1, 4, 2, 0).u8(0).u8(8).u8(9).u8(255).u8(100).u8(17).u8(34).u8(246);
  testing::rect(update, 10, 20, 6, 4, 2).u32(2).u8(4);  // two subrectangles, background 4
  update.u8(5).u16(1).u16(1).u16(2).u16(2);
  update.u8(200).u16(5).u16(3).u16(1).u16(1);
  update.u8(1).u8(0).u16(3).u16(2);  // colour map: 3 and 4
  update.u16(0xFFFF).u16(0).u16(0).u16(0).u16(0xFFFF).u16(0);
  update.u8(2);                                  // Bell
  update.u8(3).fill(3, 0).u32(5).text("clip!");  // cut text
  Wire security_reply = Wire{}.u32(security);
  if (security == 0) security_reply.u32(8).text("go away!");
  return {{"", "RFB 003.008\n", piece},
          {"RFB 003.003\n", security_reply, piece},
          {"\x01", testing::server_init(1024, 768, "office"), piece},
          {proof::update_request(false, 640, 480), update, piece}};
}

std::size_t total_size(const std::vector<BoundedRun::Turn>& turns) {
  std::size_t n = 0;
  for (const auto& t : turns)
    n += t.reply.size();
  return n;
}

TEST(ServerCloses, AfterEveryOffsetOfTheFixtureTheProgramEndsCleanly) {
  struct Variant {
    std::uint32_t security;
    const char* refusal;  // the line once the 4 bytes of the security type are in
  };
  const Variant variants[] = {
      {1, nullptr},
      {0, "The server had reported some sort of error. Exiting to DOS."},
      {2, "The server requires authentication. Unfortunately, this is not supported yet."},
  };
  constexpr std::size_t security_end = 12 + 4;
  int runs = 0;
  for (const Variant& v : variants) {
    for (const std::size_t piece : {std::size_t{4096}, std::size_t{1}}) {
      const std::size_t total = total_size(fixture_session(v.security, piece));
      for (std::size_t cut = 0; cut <= total; ++cut) {
        SCOPED_TRACE("security " + std::to_string(v.security) + ", pieces of " +
                     std::to_string(piece) + ", closed after " + std::to_string(cut) + " of " +
                     std::to_string(total));
        BoundedRun run;
        run.close = BoundedRun::Close::when_drained;
        run.budget = cut;
        run.play(fixture_session(v.security, piece));
        const std::optional<int> code = run.run();
        ++runs;
        ASSERT_TRUE(code.has_value()) << "the pass limit ran out";
        EXPECT_EQ(*code, v.refusal && cut >= security_end ? 1 : 0);
        EXPECT_EQ(run.h.platform.fault, std::nullopt);
        EXPECT_FALSE(run.watchdog_fired);
        EXPECT_TRUE(run.bound_held());
        EXPECT_FALSE(run.h.platform.graphics_mode);
        EXPECT_EQ(run.connection_closes(), 1);
        if (v.refusal && cut >= security_end) {
          EXPECT_TRUE(run.has_line(v.refusal));
          EXPECT_FALSE(run.has_line("Server disconnected!"));
          // What came of the reason (a length, then "go away!") follows the refusal.
          const std::size_t reason_start = security_end + 4;
          if (v.security == 0 && cut > reason_start) {
            const Bytes reason = Bytes("go away!").substr(0, cut - reason_start);
            EXPECT_EQ(run.last_line(), "The server's reason: " + reason);
          } else {
            EXPECT_EQ(run.h.platform.console.find("The server's reason"), Bytes::npos);
          }
        } else {
          EXPECT_EQ(run.last_line(), "Server disconnected!");
        }
      }
    }
  }
  RecordProperty("runs", runs);
}

// A stream made as it is read: literal bytes and long generated stretches.
struct Segment {
  std::uint64_t length;
  std::function<void(std::uint64_t at, char* out, std::size_t n)> make;
};

Segment literal(Bytes bytes) {
  const auto shared = std::make_shared<Bytes>(std::move(bytes));
  return {shared->size(), [shared](std::uint64_t at, char* out, std::size_t n) {
            std::copy_n(shared->data() + at, n, out);
          }};
}

// Serves the segments once every scripted turn has been served, in pieces of
// at most 4096 bytes, keeping no more than two pieces queued, then finishes.
void stream_after_script(BoundedRun& run, std::vector<Segment> segments) {
  run.feed = [&run, segments = std::move(segments), seg = std::size_t{0},
              at = std::uint64_t{0}]() mutable {
    if (!run.turns_served()) return;
    while (run.h.driver.pieces.size() < 2) {
      if (seg == segments.size()) {
        run.finish();
        return;
      }
      const auto n = static_cast<std::size_t>(
          std::min<std::uint64_t>(receive_area_size, segments[seg].length - at));
      Bytes piece(n, '\0');
      segments[seg].make(at, piece.data(), n);
      run.h.driver.serve(piece);
      at += n;
      if (at == segments[seg].length) {
        ++seg;
        at = 0;
      }
    }
  };
}

std::uint8_t expected_raw_colour(std::uint8_t value) {
  return static_cast<std::uint8_t>(std::lround(static_cast<float>(value) / 17.0f));
}

void expect_clean_end(const BoundedRun& run, const std::optional<int>& code) {
  ASSERT_TRUE(code.has_value()) << "the pass limit ran out";
  EXPECT_EQ(*code, 0);
  EXPECT_EQ(run.last_line(), "Server disconnected!");
  EXPECT_EQ(run.h.platform.fault, std::nullopt);
  EXPECT_FALSE(run.watchdog_fired);
  EXPECT_TRUE(run.bound_held()) << "a read with " << run.largest_at_read << " bytes waiting";
  EXPECT_EQ(run.h.platform.beeps, 1) << "the Bell after the stream was not read in step";
}

TEST(LongStreams, ARaw6000By5000RectangleOf30MegabytesStreamsThroughTheBoundedBuffer) {
  constexpr std::uint64_t width = 6000, height = 5000;
  auto value = [](std::uint64_t c, std::uint64_t r) {
    return static_cast<std::uint8_t>(c * 7 + r * 13);
  };
  BoundedRun run;
  run.copy_reads_whole();
  auto turns = proof::handshake(6000, 5000);
  Wire header = testing::update(1);
  testing::rect(header, 0, 0, 6000, 5000, 0);
  turns.push_back({proof::update_request(false, 640, 480), header});
  run.play(turns);
  stream_after_script(run, {{width * height,
                             [&](std::uint64_t at, char* out, std::size_t n) {
                               for (std::size_t i = 0; i < n; ++i) {
                                 out[i] =
                                     static_cast<char>(value((at + i) % width, (at + i) / width));
                               }
                             }},
                            literal("\x02")});
  expect_clean_end(run, run.run());
  EXPECT_EQ(run.h.platform.plot_calls, static_cast<int>(width * height));
  for (int r = 0; r < 480; ++r) {
    for (int c = 0; c < 640; ++c) {
      ASSERT_EQ(run.h.platform.screen.pixel(c, r), expected_raw_colour(value(c, r)))
          << c << "," << r;
    }
  }
}

TEST(LongStreams, RreWith100000SubrectanglesIsReadAsItArrives) {
  constexpr std::uint64_t count = 100000;
  BoundedRun run;
  run.copy_reads_whole();
  auto turns = proof::handshake();
  Wire header = testing::update(1);
  testing::rect(header, 0, 0, 640, 480, 2).u32(count).u8(1);  // background colour 1
  turns.push_back({proof::update_request(false, 640, 480), header});
  run.play(turns);
  // Subrectangle i: colour i % 16, one pixel at column i % 640, row i / 640.
  stream_after_script(run, {{9 * count,
                             [](std::uint64_t at, char* out, std::size_t n) {
                               for (std::size_t k = 0; k < n; ++k) {
                                 const std::uint64_t i = (at + k) / 9;
                                 const std::uint64_t x = i % 640, y = i / 640;
                                 const std::uint8_t sub[9] = {
                                     static_cast<std::uint8_t>(i % 16),  // colour
                                     static_cast<std::uint8_t>(x >> 8),
                                     static_cast<std::uint8_t>(x),
                                     static_cast<std::uint8_t>(y >> 8),
                                     static_cast<std::uint8_t>(y),
                                     0,
                                     1,
                                     0,
                                     1};  // 1 x 1
                                 out[k] = static_cast<char>(sub[(at + k) % 9]);
                               }
                             }},
                            literal("\x02")});
  expect_clean_end(run, run.run());
  EXPECT_EQ(run.h.platform.fill_calls, static_cast<int>(count + 1));
  for (std::uint64_t i = 0; i < count; ++i) {
    ASSERT_EQ(run.h.platform.screen.pixel(static_cast<int>(i % 640), static_cast<int>(i / 640)),
              i % 16)
        << "subrectangle " << i;
  }
  EXPECT_EQ(run.h.platform.screen.pixel(639, 479), 1) << "the background";
}

TEST(LongStreams, CutTextOf10MegabytesBetweenTwoUpdatesIsConsumedAndIgnored) {
  constexpr std::uint64_t length = 10'000'000;
  BoundedRun run;
  run.copy_reads_whole();
  auto turns = proof::handshake();
  Wire first = testing::update(1);
  testing::rect(first, 0, 0, 1, 1, 0).u8(255);
  first.u8(3).fill(3, 0).u32(length);
  turns.push_back({proof::update_request(false, 640, 480), first});
  run.play(turns);
  Wire second = testing::update(1);
  testing::rect(second, 1, 0, 1, 1, 0).u8(255);
  second.u8(2);
  stream_after_script(run, {{length,
                             [](std::uint64_t, char* out, std::size_t n) {
                               std::fill_n(out, n, '\x02');  // Bells, if read out of step
                             }},
                            literal(second)});
  expect_clean_end(run, run.run());
  EXPECT_EQ(run.h.platform.screen.pixel(0, 0), 15);
  EXPECT_EQ(run.h.platform.screen.pixel(1, 0), 15);
}

// A server that never pauses inside one long payload must not take the
// keyboard away: Alt+Esc, pressed while the payload is pouring in, ends the
// program within a read or two, not when (if ever) the payload ends.
TEST(LongStreams, AltEscEndsTheProgramWhileAPayloadKeepsPouringIn) {
  struct Case {
    const char* what;
    Bytes header;  // sent once the first picture is asked for
  };
  Wire skipped_raw = testing::update(1);
  testing::rect(skipped_raw, 641, 0, 65535, 65535, 0);
  Wire rre = testing::update(1);
  testing::rect(rre, 0, 0, 640, 480, 2).u32(0xFFFFFFFF).u8(1);
  const Case cases[] = {
      {"cut text", Wire{}.u8(3).fill(3, 0).u32(0xFFFFFFFF)},
      {"RRE subrectangles", rre},
      {"a skipped Raw rectangle", skipped_raw},
  };
  constexpr int pressed_at_read = 50;
  constexpr int pieces_sent = 2000;  // then the server stalls
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BoundedRun run;
    run.copy_reads_whole();
    auto turns = proof::handshake();
    turns.push_back({proof::update_request(false, 640, 480), c.header});
    run.play(turns);
    int served = 0;
    run.feed = [&] {
      if (!run.turns_served()) return;
      // 1 x 1 subrectangles of colour 2 at 0, 0 (and plain bytes for the rest).
      static const Bytes piece = [] {
        Bytes p;
        while (p.size() + 9 <= receive_area_size)
          p += Wire{}.u8(2).u16(0).u16(0).u16(1).u16(1).bytes;
        return p;
      }();
      while (served < pieces_sent && run.h.driver.pieces.size() < 2) {
        run.h.driver.serve(piece);
        ++served;
      }
    };
    int reads_at_end = 0;
    run.h.platform.on_poll_key = [&]() -> Bytes {
      reads_at_end = run.h.driver.reads;
      return run.h.driver.reads >= pressed_at_read ? proof::alt_esc : Bytes();
    };
    const std::optional<int> code = run.run();
    ASSERT_EQ(code, 0);
    EXPECT_FALSE(run.has_line("Server disconnected!"));
    EXPECT_EQ(run.connection_closes(), 1);
    EXPECT_LE(reads_at_end - pressed_at_read, 2)
        << "Alt+Esc was seen only after " << reads_at_end << " reads";
    EXPECT_TRUE(run.bound_held());
  }
}

}  // namespace
}  // namespace kestrel
