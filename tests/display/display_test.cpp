// The running state on a fake screen: pictures, palette, bell and the driver
// calls that the drawing makes, whatever pieces the server's bytes come in.
#include <gtest/gtest.h>

#include <cmath>

#include "display/colour_map.h"
#include "display/raw_rectangle.h"
#include "display/server_messages.h"
#include "display/status_line.h"
#include "program/driver_state.h"
#include "session/main_loop.h"
#include "tests/fakes/rfb_fixtures.h"

namespace kestrel {
namespace {

using testing::Harness;
using testing::Wire;

// Raw pixel colour against the division the program was designed around.
TEST(RawPixelColour, IsTheValueOver17RoundedForAll256Values) {
  // Exact ties cannot occur, because 17 is odd and a half would need v = 17k + 8.5. Any correct
  // rounding must therefore agree with lround here.
  for (int v = 0; v < 256; ++v) {
    const auto expected = static_cast<int>(std::lround(static_cast<float>(v) / 17.0f));
    EXPECT_EQ(raw_pixel_colour(static_cast<std::uint8_t>(v)), expected) << "value " << v;
  }
  // Fixed values on both sides of the first and last steps, independent of the formula above: 8 /
  // 17 = 0.47 and 9 / 17 = 0.53, 246 / 17 = 14.47 and 247 / 17 = 14.53.
  EXPECT_EQ(raw_pixel_colour(8), 0);
  EXPECT_EQ(raw_pixel_colour(9), 1);
  EXPECT_EQ(raw_pixel_colour(246), 14);
  EXPECT_EQ(raw_pixel_colour(247), 15);
}

TEST(PaletteComponent, ScalesSixteenBitsToSixAndRounds) {
  // Steps of 97 from 0 stop at 65475, so the top value 65535 is checked by itself below.
  for (int c = 0; c <= 65535; c += 97) {
    const auto expected = static_cast<int>(std::lround(c * 63.0 / 65535.0));
    EXPECT_EQ(palette_component(c), expected) << c;
  }
  EXPECT_EQ(palette_component(0), 0);
  EXPECT_EQ(palette_component(65535), 63);
}

// Each test starts with the handshake already played. Tests that need a command tail build their
// own Harness instead, since the tail has to be set before run_handshake.
struct Display : ::testing::Test {
  Harness h;
  void SetUp() override { h.run_handshake(); }
  // Plays the bytes through the main loop until everything is drawn.
  void play(BytesView bytes) {
    h.driver.serve(bytes);
    // A failed ASSERT leaves only play, not the calling test, which goes on to its own checks. An
    // empty result means the program went idle without ending; otherwise it holds the exit code.
    ASSERT_EQ(h.passes_until_idle(), std::nullopt);
  }
};

// A 4 x 2 Raw rectangle at (1, 1) and an RRE rectangle with two boxes.
Bytes sample_update() {
  Wire w = testing::update(2);
  testing::rect(w, 1, 1, 4, 2, 0);
  w.u8(0).u8(8).u8(9).u8(255);      // row 0: colours 0 0 1 15
  w.u8(100).u8(17).u8(34).u8(246);  // row 1: colours 6 1 2 14
  testing::rect(w, 10, 20, 6, 4, 2);
  // RRE values are not divided by 17 as Raw ones are: 4 and 5 are drawn as colours 4 and 5, where
  // the Raw mapping would make both 0.
  w.u32(2).u8(4);                         // two subrectangles, background 4
  w.u8(5).u16(1).u16(1).u16(2).u16(2);    // colour 5 at (1, 1), 2 x 2
  w.u8(200).u16(5).u16(3).u16(1).u16(1);  // value 200 draws as 15, at (5, 3)
  return w;
}

// The parameter top is the number of screen rows the whole picture is moved down: 0 normally, 16
// under the status line.
void expect_sample_picture(const ScreenModel& s, int top) {
  const int raw[2][4] = {{0, 0, 1, 15}, {6, 1, 2, 14}};
  for (int r = 0; r < 2; ++r) {
    for (int c = 0; c < 4; ++c)
      EXPECT_EQ(s.pixel(1 + c, top + 1 + r), raw[r][c]) << r << "," << c;
  }
  EXPECT_EQ(s.pixel(10, top + 20), 4);
  // The first box starts at (10 + 1, 20 + 1) and is 2 x 2, so it covers columns 11 to 12 and rows
  // 21 to 22; column 13 is background again.
  EXPECT_EQ(s.pixel(11, top + 21), 5);
  EXPECT_EQ(s.pixel(12, top + 22), 5);
  EXPECT_EQ(s.pixel(13, top + 22), 4);
  // The second box, at 10 + 5 and 20 + 3, is the last pixel of the 6 x 4 rectangle, so column 16
  // is the first one outside it.
  EXPECT_EQ(s.pixel(15, top + 23), 15);
  EXPECT_EQ(s.pixel(16, top + 23), 0) << "nothing beyond the rectangle";
}

TEST_F(Display, RawAndRreRectanglesAreDrawnWhereAndInTheColoursTheWireSays) {
  play(sample_update());
  expect_sample_picture(h.platform.screen, 0);
  // Raw plots point by point, 4 x 2 = 8. RRE fills boxes: one for the background and one for each
  // of the two subrectangles.
  EXPECT_EQ(h.platform.plot_calls, 8);
  EXPECT_EQ(h.platform.fill_calls, 3);
  EXPECT_EQ(h.p.display.encoding_name, "RRE");
}

TEST(DisplayInfo, WithInfoThePictureStarts16RowsDownUnderTheStatusLine) {
  Harness h;
  // Set before the handshake, so that the program starts with the option already in its tail.
  h.platform.tail = "/INFO";
  h.run_handshake();
  h.driver.serve(sample_update());
  ASSERT_EQ(h.passes_until_idle(), std::nullopt);
  expect_sample_picture(h.platform.screen, 16);
  // The RRE rectangle is drawn last, so its line is the last one written. Its far corner is
  // inclusive: 10 + 6 - 1 = 15 and 20 + 4 - 1 = 23. The text has 58 characters, and 22 spaces
  // bring it to 80.
  const std::string expected_last =
      "office from 10x20-15x23 - Encoding: RRE (640x464 viewport)" + std::string(22, ' ');
  EXPECT_EQ(h.platform.console.substr(h.platform.console.size() - 80), expected_last);
  EXPECT_NE(std::find(h.platform.events.begin(), h.platform.events.end(), "locate 1 1"),
            h.platform.events.end());
}

TEST(StatusLine, TextTable) {
  struct Case {
    const char* name;
    std::int32_t x, y, w, hgt;
    const char* encoding_name;
    const char* expected;
  };
  // The far corner is x + w - 1 by y + h - 1 and is not limited to the viewport. The last row
  // gives 65535 + 65535 - 1 = 131069, which needs more than 16 bits. In the second, zero width
  // puts the corner at -1, and the expected text has a single dash before the 1.
  const Case cases[] = {
      {"office", 0, 0, 640, 16, "Raw", "office from 0x0-639x15 - Encoding: Raw (640x464 viewport)"},
      {"", 0, 0, 0, 1, "", " from 0x0-1x0 - Encoding:  (640x464 viewport)"},
      {"n", 65535, 65535, 65535, 65535, "RRE",
       "n from 65535x65535-131069x131069 - Encoding: RRE (640x464 viewport)"},
  };
  for (const Case& c : cases) {
    testing::FakePlatform platform;
    Program p{platform};
    p.session.desktop_name = c.name;
    p.session.viewport_width = 640;
    p.session.viewport_height = 464;
    p.display.encoding_name = c.encoding_name;
    RectangleHeader header{c.x, c.y, c.w, c.hgt, 0, 0};
    const Bytes text = status_line_text(p, header);
    // The line has a fixed length of 80: shorter text is padded with spaces and longer text is
    // cut.
    ASSERT_EQ(text.size(), 80u);
    EXPECT_EQ(text, Bytes(c.expected) + Bytes(80 - std::string(c.expected).size(), ' ')) << c.name;
  }
  testing::FakePlatform platform;
  Program p{platform};
  p.session.desktop_name = Bytes(100, 'L');
  EXPECT_EQ(status_line_text(p, RectangleHeader{}), Bytes(80, 'L')) << "a long name is cut at 80";
}

// The same update, delivered whole, byte by byte and split at every offset
// (with an empty read at the split), gives the same picture and the same
// client bytes once the runs of incremental requests are counted as one.
Bytes without_repeated_requests(BytesView sent) {
  // Walks the client's messages from the first byte of one to the first byte of the next, so the
  // input must start on a message boundary; run() removes the handshake bytes for that reason.
  Bytes out;
  Bytes last;
  for (std::size_t i = 0; i < sent.size();) {
    // Message lengths by type byte: 10 for an update request (3), 8 for a key event (4). Any other
    // byte is taken as a message of one, so nothing is lost from the comparison.
    const std::size_t n = sent[i] == 3 ? 10 : (sent[i] == 4 ? 8 : 1);
    const Bytes message(sent.substr(i, n));
    // Only a request identical to the message directly before it is dropped. Repeated key events
    // stay, as do equal requests with something else between them.
    if (!(message == last && n == 10)) out += message;
    last = message;
    i += n;
  }
  return out;
}

TEST(DisplaySplits, EveryOffsetGivesTheSamePictureAndTheSameBytesSent) {
  Wire stream = Wire{}.text(sample_update());
  stream.u8(1).u8(0).u16(3).u16(1).u16(0xFFFF).u16(0).u16(0);  // colour map: index 3 red
  stream.u8(2);                                                // Bell
  stream.u8(3).u8(0).u8(0).u8(0).u32(5).text("clip!");         // cut text, ignored
  Wire second = testing::update(1);
  // 51 / 17 = 3, the index the colour map changed. The row covers (0, 0) to (2, 0), just above the
  // sample's Raw rectangle, so the sample picture can still be checked afterwards.
  testing::rect(second, 0, 0, 3, 1, 0).u8(51).u8(51).u8(51);  // colour 3
  stream.text(second);
  const Bytes all = stream;

  auto run = [&](const std::vector<Bytes>& pieces) {
    auto h = std::make_unique<Harness>();
    h->run_handshake();
    const std::size_t handshake_bytes = h->driver.sent.size();
    for (const Bytes& piece : pieces)
      h->driver.serve(piece);
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value.
    EXPECT_EQ(h->passes_until_idle(), std::nullopt);
    h->driver.sent.erase(0, handshake_bytes);
    return h;
  };
  const auto whole = run({all});
  expect_sample_picture(whole->platform.screen, 0);
  EXPECT_EQ(whole->platform.screen.pixel(0, 0), 3);
  EXPECT_EQ(whole->platform.screen.palette()[3], (PaletteEntry{63, 0, 0}));
  EXPECT_EQ(whole->platform.beeps, 1);
  const Bytes whole_sent = without_repeated_requests(whole->driver.sent);

  std::vector<Bytes> bytes;
  for (char c : all) {
    bytes.emplace_back(1, c);
    // The empty piece makes the reader find nothing after each single byte, so it has to wait and
    // resume at every position in the stream.
    bytes.emplace_back();
  }
  std::vector<std::vector<Bytes>> deliveries = {bytes};
  // Splits run from 1 to size - 1, so both outer pieces hold at least one byte and the empty read
  // falls between them.
  for (std::size_t split = 1; split < all.size(); ++split) {
    deliveries.push_back({all.substr(0, split), "", all.substr(split)});
  }
  for (const auto& pieces : deliveries) {
    const auto h = run(pieces);
    const std::string context =
        "pieces " + std::to_string(pieces.size()) + " first " + std::to_string(pieces[0].size());
    EXPECT_EQ(h->platform.screen.pixels(), whole->platform.screen.pixels()) << context;
    EXPECT_EQ(h->platform.screen.palette(), whole->platform.screen.palette()) << context;
    EXPECT_EQ(h->platform.beeps, 1) << context;
    EXPECT_EQ(without_repeated_requests(h->driver.sent), whole_sent) << context;
  }
}

TEST_F(Display, AZeroRectangleUpdateMakesItsOneTopUpAndDrawsNothing) {
  h.driver.serve(testing::update(0));
  // The handshake has already made reads, so only the difference counts. A single main_loop_pass
  // is used below because running until idle would add the reads of further passes.
  const int reads_before = h.driver.reads;
  main_loop_pass(h.p);
  // The pass reads the update and once more finds nothing; the top-up is the third.
  EXPECT_EQ(h.driver.reads - reads_before, 3);
  EXPECT_EQ(h.platform.plot_calls + h.platform.fill_calls, 0);
  EXPECT_TRUE(h.p.session.receive_buffer.empty());
}

TEST_F(Display, ARawRectanglePastTheViewportIsSkippedWithoutTopUpOrKeyPoll) {
  Wire w = testing::update(2);
  // Column 641 lies past the 640-wide viewport and is skipped, while 640 is not yet past it and is
  // drawn. The skipped rectangle's four pixels must still be consumed, or the second header would
  // be read from the wrong place.
  testing::rect(w, 641, 0, 2, 2, 0).fill(4, 255);  // skipped
  testing::rect(w, 640, 0, 2, 2, 0).fill(4, 255);  // drawn, all off screen
  h.driver.serve(w);
  int polls = 0;
  h.platform.on_poll_key = [&] {
    ++polls;
    return Bytes{};
  };
  const int reads_before = h.driver.reads;
  main_loop_pass(h.p);
  // Reads: the pass's two, the update's top-up, one per drawn row.
  EXPECT_EQ(h.driver.reads - reads_before, 2 + 1 + 2);
  EXPECT_EQ(polls, 2 + 1) << "one per drawn row, then the pass's own";
  // The four points of the second rectangle are plotted although they are off screen; the skipped
  // one adds none.
  EXPECT_EQ(h.platform.plot_calls, 4);
  EXPECT_TRUE(h.p.session.receive_buffer.empty());
}

TEST_F(Display, ARawRectangleWiderThanTheScreenIsDrawnInFull) {
  Wire w = testing::update(1);
  testing::rect(w, 0, 479, 700, 1, 0).fill(700, 255);
  play(w);
  // The 60 columns beyond the screen are plotted as well: the row is not clipped before the calls
  // are made.
  EXPECT_EQ(h.platform.plot_calls, 700);
  EXPECT_EQ(h.platform.screen.pixel(639, 479), 15);
}

TEST(DisplayOverflow, RawPointsBeyond16BitsFaultBeforeTheFirstKeyAndAreSkippedAfter) {
  struct Case {
    std::uint16_t x, y, width, height;
    const char* tail;
    int points_after_key;  // points drawn once faults are skipped
  };
  // Coordinates must fit a signed 16-bit number, at most 32767. From column 640 that leaves 32768
  // - 640 = 32128 points. With /INFO each row lies 16 lower, so 32768 - 16 = 32752 of them fit.
  const Case cases[] = {
      {0, 0, 33000, 1, "", 32768},  // columns 32768 and up do not fit
      {640, 0, 32200, 1, "", 32768 - 640}, {0, 0, 1, 32400, "", 32400},  // rows fit up to 32767
      {0, 0, 1, 32800, "", 32768},         {0, 0, 1, 32800, "/INFO", 32768 - 16},
  };
  for (const Case& c : cases) {
    for (bool skip : {false, true}) {
      Harness h;
      h.platform.tail = c.tail;
      h.run_handshake();
      // Stands in for the first key having been typed: the flag is set directly, so both states
      // run on the same stream.
      h.p.keyboard.skip_faults = skip;
      Wire w = testing::update(1);
      testing::rect(w, c.x, c.y, c.width, c.height, 0)
          .fill(static_cast<std::size_t>(c.width) * c.height, 255);
      // The Bell after the pixels rings only if the bytes of skipped points were consumed too.
      w.u8(2);
      h.driver.serve_in_pieces(w, 4096);
      const auto end = h.passes_until_idle(1000000);
      const std::string context = std::to_string(c.x) + " " + std::to_string(c.width) + "x" +
                                  std::to_string(c.height) + " " + c.tail +
                                  (skip ? " after" : " before");
      // The 32400-row case fits completely, so it must end normally with the flag off as well as
      // on.
      const bool overflows = c.points_after_key < c.width * c.height;
      if (!skip && overflows) {
        EXPECT_EQ(end, 255) << context;
        EXPECT_EQ(h.platform.fault, "Overflow") << context;
      } else {
        EXPECT_EQ(end, std::nullopt) << context;
        EXPECT_EQ(h.platform.plot_calls, c.points_after_key) << context;
        EXPECT_EQ(h.platform.beeps, 1) << context << ": read in step";
      }
    }
  }
}

TEST_F(Display, ZeroWidthRowsStillTopUpAndPollButDrawNothing) {
  Wire w = testing::update(1);
  testing::rect(w, 0, 0, 0, 3, 0);
  w.u8(2);  // a Bell right after the empty rectangle
  h.driver.serve(w);
  const int reads_before = h.driver.reads;
  main_loop_pass(h.p);
  // Two reads of the pass itself, one top-up for the update and one for each of the three rows,
  // though a row of zero width needs no pixel bytes.
  EXPECT_EQ(h.driver.reads - reads_before, 2 + 1 + 3);
  EXPECT_EQ(h.platform.plot_calls, 0);
  EXPECT_EQ(h.p.session.receive_buffer.size(), 1u) << "the Bell is the next message";
}

TEST_F(Display, AKeyTypedDuringALongRawRectangleGoesOutBeforeTheNextRow) {
  Wire w = testing::update(1);
  testing::rect(w, 0, 0, 100, 50, 0).fill(100 * 50, 0);
  h.driver.serve(w);
  int polls = 0;
  // Keys are polled once before each row, so the tenth poll comes when nine rows of 100 points are
  // drawn.
  h.platform.on_poll_key = [&]() -> Bytes { return ++polls == 10 ? "a" : ""; };
  int plotted_at_key = -1;
  // Picks out the write of one typed key: two 8-byte key events sent together, the first byte
  // being type 4. Update requests are 10 bytes and do not match.
  h.driver.on_write = [&](BytesView b) {
    if (b.size() == 16 && b[0] == 4) plotted_at_key = h.platform.plot_calls;
  };
  main_loop_pass(h.p);
  EXPECT_EQ(plotted_at_key, 9 * 100) << "sent before the tenth row was drawn";
}

TEST_F(Display, ColourMapEntriesSetThePaletteInOrderAndSkipIndexesBeyond15) {
  // First colour 14 with three entries addresses 14, 15 and 16. 0x8000 scales to 32768 * 63 /
  // 65535 = 31.5004, which rounds up to 32.
  Wire w = Wire{}.u8(1).u8(0).u16(14).u16(3);  // first colour 14, three colours
  w.u16(0).u16(0x8000).u16(0xFFFF);            // 14: 0, 32, 63
  w.u16(0xFFFF).u16(0).u16(0);                 // 15: 63, 0, 0
  w.u16(0x1234).u16(0x1234).u16(0x1234);       // 16: skipped
  w.u8(1).u8(0).u16(0).u16(0);                 // no colours at all
  w.u8(2);
  play(w);
  EXPECT_EQ(h.platform.screen.palette()[14], (PaletteEntry{0, 32, 63}));
  EXPECT_EQ(h.platform.screen.palette()[15], (PaletteEntry{63, 0, 0}));
  EXPECT_EQ(h.platform.beeps, 1) << "the messages after them are read in step";
}

TEST_F(Display, CutTextOfAnyLengthIsConsumedAndTheBufferStaysBounded) {
  std::size_t largest = 0;
  // Samples the buffer at every read and keeps the largest size, so a peak in the middle of a
  // message is seen even if the buffer is empty at the end.
  h.driver.on_read = [&] { largest = std::max(largest, h.p.session.receive_buffer.size()); };
  Wire w = Wire{}.u8(3).fill(3, 0).u32(0);  // empty cut text
  // A million bytes of text arrive in pieces of 4096, so the text has to be dropped as it comes
  // instead of being collected whole.
  w.u8(3).fill(3, 0).u32(1000000).fill(1000000, 'x');
  w.u8(2);
  h.driver.serve_in_pieces(w, 4096);
  ASSERT_EQ(h.passes_until_idle(), std::nullopt);
  EXPECT_EQ(h.platform.beeps, 1);
  EXPECT_LE(largest, receive_buffer_bound);
}

TEST_F(Display, ManyRreSubrectanglesAreReadAsTheyArriveWithinTheBound) {
  std::size_t largest = 0;
  h.driver.on_read = [&] { largest = std::max(largest, h.p.session.receive_buffer.size()); };
  Wire w = testing::update(1);
  testing::rect(w, 0, 0, 640, 480, 2).u32(5000).u8(1);
  // Each subrectangle takes 9 bytes, 45000 in all. They are drawn in order, so the last one, i =
  // 4999, is certain to be on top: colour 7 at (519, 199).
  for (int i = 0; i < 5000; ++i)
    w.u8(static_cast<std::uint8_t>(i % 16)).u16(i % 640).u16(i % 480).u16(1).u16(1);
  w.u8(2);
  h.driver.serve_in_pieces(w, 4096);
  ASSERT_EQ(h.passes_until_idle(), std::nullopt);
  // One fill for the background and one for each of the 5000 subrectangles.
  EXPECT_EQ(h.platform.fill_calls, 5001);
  EXPECT_EQ(h.platform.screen.pixel(4999 % 640, 4999 % 480), 4999 % 16);
  EXPECT_EQ(h.platform.beeps, 1);
  EXPECT_LE(largest, receive_buffer_bound);
}

TEST_F(Display, UnknownMessagesAndEncodingsEndCleanlyWithTheirLineAndExitCodeOne) {
  struct Case {
    Bytes stream;
    const char* line;
  };
  Wire zrle = testing::update(1);
  testing::rect(zrle, 0, 0, 1, 1, 16);
  Wire cursor = testing::update(1);
  // The encoding is a signed 32-bit number: 0xFFFFFF11 is -239, and the message must show it that
  // way. The message type, by contrast, is an unsigned byte, so 0xff reads as 255.
  testing::rect(cursor, 0, 0, 1, 1, 0xFFFFFF11);
  const Case cases[] = {
      {Bytes(1, '\x07'), "Unknown server message type 7. Exiting to DOS."},
      {Bytes(1, '\xff'), "Unknown server message type 255. Exiting to DOS."},
      {zrle, "Unknown rectangle encoding 16. Exiting to DOS."},
      {cursor, "Unknown rectangle encoding -239. Exiting to DOS."},
  };
  for (const Case& c : cases) {
    // Each case ends its program, so each needs a new Harness; the fixture's own is left unused.
    Harness k;
    k.run_handshake();
    k.driver.serve(c.stream);
    EXPECT_EQ(k.passes_until_idle(), 1) << c.line;
    EXPECT_EQ(k.platform.lines().back(), c.line);
    EXPECT_TRUE(k.driver.closed);
    EXPECT_FALSE(k.platform.graphics_mode);
  }
}

TEST_F(Display, AServerThatStallsMidMessageStillLetsAltEscEndTheProgram) {
  Wire w = testing::update(1);
  testing::rect(w, 0, 0, 10, 10, 0).fill(15, 0);  // a row and a half, then nothing
  h.driver.serve(w);
  int polls = 0;
  // The first 50 polls give no key, so the program is already waiting for the missing pixels when
  // the key comes. The length 2 is given explicitly because the key's first byte is zero and would
  // end a plain string.
  h.platform.on_poll_key = [&]() -> Bytes { return ++polls > 50 ? Bytes("\x00\x01", 2) : ""; };
  EXPECT_EQ(h.passes_until_idle(), 0);
  EXPECT_TRUE(h.driver.closed);
  EXPECT_GT(h.platform.waits, 10) << "the stalled wait does not spin";
}

TEST_F(Display, MessagesStillBufferedWhenTheServerClosesAreHandledBeforeTheEnd) {
  Wire w = testing::update(1);
  testing::rect(w, 0, 0, 1, 1, 0).u8(255);
  w.u8(2).u8(2);  // two Bells: three messages, read in one pass
  h.driver.serve(w);
  // The connection closes only after the served bytes have been read, so the pixel and both Bells
  // must take effect before the closing line appears.
  h.driver.close_when_drained = true;
  EXPECT_EQ(h.passes_until_idle(), 0);
  EXPECT_EQ(h.platform.screen.pixel(0, 0), 15);
  EXPECT_EQ(h.platform.beeps, 2);
  EXPECT_EQ(h.platform.lines().back(), "Server disconnected!");
}

TEST_F(Display, AFloodOfBellsRingsAFewTimesASecondAndTakesFewPasses) {
  h.platform.clock = 100.0f;
  // The clock moves only when it is read or set here, which makes the elapsed time, and so the
  // allowed number of beeps, independent of the real machine.
  h.platform.clock_step = 0.1f;  // every reading a tenth of a second later
  const float start = h.platform.clock;
  const std::size_t sent_before = h.driver.sent.size();
  h.driver.serve_in_pieces(Bytes(100000, '\x02'), 4096);
  ASSERT_EQ(h.passes_until_idle(), std::nullopt);
  const float seconds = h.platform.clock - start;
  EXPECT_GE(h.platform.beeps, 1);
  // At most four beeps per elapsed second, plus the first one, which needs no time to have passed.
  EXPECT_LE(h.platform.beeps, 1 + static_cast<int>(seconds * 4)) << seconds << " s";
  // One incremental request a pass: the flood goes by in a few buffers' worth.
  const std::size_t requests = (h.driver.sent.size() - sent_before) / 10;
  EXPECT_LT(requests, 100u);
  EXPECT_TRUE(h.p.session.receive_buffer.empty());

  // Later, a Bell with a message behind it rings again and takes its one byte.
  h.platform.clock += 1.0f;
  const int beeps = h.platform.beeps;
  Wire w = Wire{}.u8(2).u8(0).u8(0).u16(1);  // a Bell, then an update of one rectangle
  testing::rect(w, 0, 0, 1, 1, 0).u8(255);
  play(w);
  EXPECT_EQ(h.platform.beeps, beeps + 1);
  EXPECT_EQ(h.platform.screen.pixel(0, 0), 15) << "the update behind it is read in step";
}

TEST_F(Display, AConnectionThatClosesMidMessageEndsWithServerDisconnected) {
  Wire w = testing::update(1);
  testing::rect(w, 0, 0, 10, 10, 0).fill(15, 0);
  h.driver.serve(w);
  // Unlike a stalled server, a closed one needs no key to end the wait: the missing pixels can no
  // longer come, and the program leaves with code 0.
  h.driver.close_when_drained = true;
  EXPECT_EQ(h.passes_until_idle(), 0);
  EXPECT_EQ(h.platform.lines().back(), "Server disconnected!");
  EXPECT_FALSE(h.platform.graphics_mode);
}

}  // namespace
}  // namespace kestrel
