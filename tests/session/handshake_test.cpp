// A whole session as the server and the user see it: console lines and the
// bytes on the wire, from the banner to "Server disconnected!".
#include <gtest/gtest.h>

#include <algorithm>

#include "program/driver_state.h"
#include "session/handshake.h"
#include "session/main_loop.h"
#include "session/startup.h"
#include "tests/fakes/rfb_fixtures.h"

namespace kestrel {
namespace {

using testing::Harness;
using testing::Wire;

// Runs whole sessions against a fake driver and a fake platform and checks the console lines, the
// bytes sent and the driver calls. A test builds a Harness, sets its tail, switches and typed
// answers, scripts the server with play or queues raw bytes with serve, and then lets run carry
// the session to its exit code. That setup has to come first, because the switches are read once
// at the start. Tests that need a state in mid-session call start_up and main_loop_pass
// themselves. The messages built here are the expected client side, compared byte for byte.
const Bytes pixel_format_hex = Wire{}
                                   .u8(0x00)
                                   .u8(0x00)
                                   .u8(0x00)
                                   .u8(0x00)
                                   .u8(0x08)
                                   .u8(0x08)
                                   .u8(0x00)
                                   .u8(0x01)
                                   .u8(0x01)
                                   .u8(0x00)
                                   .u8(0x01)
                                   .u8(0x00)
                                   .u8(0x01)
                                   .u8(0x00)
                                   .u8(0x00)
                                   .u8(0x01)
                                   .u8(0x00)
                                   .u8(0x00)
                                   .u8(0x00)
                                   .u8(0x00);
// SetEncodings in RFB: type 2, a padding byte, a 16-bit count of 2, then the 32-bit numbers 0 for
// RAW and 2 for RRE, 12 bytes in all. This is the list sent when /ENCODINGS is not given.
const Bytes encodings_hex = Wire{}.u8(0x02).u8(0x00).u8(0x00).u8(0x02).u32(0).u32(2);

// Builds the ten bytes of a FramebufferUpdateRequest that starts at the top left corner. For
// example, request(true, 640, 480) gives 03 01, four zero bytes, 02 80 and 01 E0.
Bytes request(bool incremental, std::uint16_t w, std::uint16_t h) {
  return Wire{}.u8(3).u8(incremental ? 1 : 0).u16(0).u16(0).u16(w).u16(h);
}

// The console from line index 7 on, after two banner lines and five prompt lines. The empty
// strings are printed blank lines and count in the comparison, which covers everything up to the
// end of the console.
const std::vector<std::string> handshake_lines = {
    "Server version: RFB 003.008",
    "Sending version RFB 003.003 client message.",
    "Server reports no authentication required! Continuing...",
    "",
    "Got ServerInit message:",
    "Host desktop: 1024 x 768",
    "Host title: office",
    "",
    "Sending pixel format request type...",
    "Sending encodings request type... (RAW, RRE)",
    "",
    "KESTREL will limit the viewport to 640x480.",
    "",
    "Press a key to continue, or wait 15 seconds...",
    "Server disconnected!",
};

// Joins the client's messages in the order the protocol demands: 12 bytes of version, the one-byte
// ClientInit, 20 of pixel format, 12 of encodings and two requests of 10, together 65 bytes. The
// full request comes before the incremental one. It fits only sessions with a desktop of at least
// 640x480 and no switches that change the viewport or the encodings.
Bytes expected_sent() {
  return "RFB 003.003\n" + Bytes(1, '\x01') + pixel_format_hex + encodings_hex +
         request(false, 640, 480) + request(true, 640, 480);
}

TEST(Session, FullSessionFromBannerToServerDisconnected) {
  Harness h;
  h.server.play(h.driver, testing::handshake_turns());
  EXPECT_EQ(h.run(), 0);

  const auto lines = h.platform.lines();
  // The slices below take iterators up to index 7, so a shorter console has to stop the test here
  // instead of reading past the end.
  ASSERT_GE(lines.size(), 7u);
  EXPECT_NE(lines[0].find("KESTREL"), std::string::npos);
  EXPECT_NE(lines[0].find("pre-release"), std::string::npos);
  EXPECT_NE(lines[1].find("Built with"), std::string::npos);
  const std::vector<std::string> prompts(lines.begin() + 2, lines.begin() + 7);
  EXPECT_EQ(prompts, (std::vector<std::string>{"", "VNC host: ", "VNC port: ", "VNC disp: ", ""}));
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 7, lines.end()), handshake_lines);
  EXPECT_EQ(h.driver.sent, expected_sent());
  EXPECT_EQ(h.platform.events.front(), "clear_screen");
  EXPECT_TRUE(h.driver.closed);
  EXPECT_FALSE(h.platform.graphics_mode) << "the end returns to text mode";
}

TEST(Session, StartUpDetectsClosesHandleZeroThenOpensTheDefaultAddress) {
  Harness h;
  // No server bytes are queued, so the connection ends once the driver has nothing left to read.
  // That lets run finish with only the start-up calls to look at.
  h.driver.close_when_drained = true;
  EXPECT_EQ(h.run(), 0);
  const auto& calls = h.driver.calls;
  ASSERT_GE(calls.size(), 5u);
  EXPECT_EQ(h.platform.interrupts.front().first, 0x61);
  EXPECT_EQ(calls[0].ax, driver_function::detect);
  EXPECT_EQ(calls[1].ax, driver_function::close);
  EXPECT_EQ(calls[1].bx, 0);
  // The PC timer ticks about 18.2 times a second, and 5 x 18.2 = 91.
  EXPECT_EQ(calls[1].dx, 91) << "the 5-second time-out in ticks";
  EXPECT_EQ(calls[2].ax, driver_function::housekeeping);
  EXPECT_EQ(calls[3].ax, driver_function::active_open);
  EXPECT_EQ(calls[3].cx, 5900);
  // Each register holds two address bytes with the earlier one in the low half: 127 + 0 x 256 =
  // 127 here, and 0 + 1 x 256 = 256 in SI.
  EXPECT_EQ(calls[3].di, 127) << "127.0.0.1: bytes 1 and 2";
  EXPECT_EQ(calls[3].si, 256) << "127.0.0.1: bytes 3 and 4";
  EXPECT_EQ(h.p.session.server_host, "127.0.0.1");
  EXPECT_EQ(h.platform.lines().back(), "Server disconnected!");
}

TEST(Session, PromptAnswersAreUsedAsTypedAndTheDisplayNumberChangesNothing) {
  struct Case {
    std::vector<Bytes> answers;
    Bytes host;
    std::uint16_t port;
  };
  // The answers are host, port and display in prompt order. A port of 0 and an empty port both
  // give 5900. The displays 1, 7 and 3 are not added to the port, so 5901 with display 3 stays
  // 5901.
  const Case cases[] = {
      {{"127.0.0.1", "0", "1"}, "127.0.0.1", 5900},
      {{"127.0.0.1", "", "7"}, "127.0.0.1", 5900},
      {{"127.0.0.1", "5901", "3"}, "127.0.0.1", 5901},
  };
  for (const Case& c : cases) {
    Harness h;
    h.platform.input_lines.assign(c.answers.begin(), c.answers.end());
    h.driver.close_when_drained = true;
    h.run();
    EXPECT_EQ(h.p.session.server_host, c.host) << c.answers[0];
    EXPECT_EQ(h.p.session.server_port, static_cast<std::int16_t>(c.port)) << c.answers[1];
  }
}

// A host line the driver could not be given (the address conversion faults
// on it, or it has too few dots) and that is no host name (those are looked
// up), or a colon form that names no port, is
// refused with a line and asked again: never the fault report, never a
// silent default.
TEST(Session, AHostLineThatNamesNoServerIsRefusedAndAskedAgain) {
  const Bytes no_address = "No IPv4 address: type four numbers 0-255 with dots, as 127.0.0.1.";
  const Bytes no_port =
      "No display or port: type HOST:DISPLAY (0 to 59635) or HOST::PORT (1 to 65535).";
  // The port cases sit on the edges of the range. Display 59636 would need port 5900 + 59636 =
  // 65536, one more than 16 bits hold, and 0 is not a port either. A colon with nothing or a
  // letter behind it is refused rather than read as display 0.
  const std::pair<Bytes, Bytes> cases[] = {
      {"local_host", no_address},
      {"  ", no_address},         // blanks are not the default either
      {"1.2.3.400", no_address},  // "Illegal function call" in the conversion
      {"1.2.3.1E9", no_address},  // "Overflow" in the conversion
      {"::1", no_address},        // IPv6
      {":5901", no_address},
      {"local_host::5901", no_address},  // the host is looked at before the port
      {"127.0.0.1::0", no_port},
      {"127.0.0.1::65536", no_port},
      {"127.0.0.1:59636", no_port},
      {"127.0.0.1:", no_port},
      {"127.0.0.1:x", no_port},
  };
  for (const auto& [typed, refusal] : cases) {
    Harness h;
    // The first line is the one refused; the other three answer the host, port and display prompts
    // of the second try.
    h.platform.input_lines = {typed, "10.0.0.1", "5901", "2"};
    h.driver.close_when_drained = true;
    EXPECT_EQ(h.run(), 0) << typed;
    EXPECT_EQ(h.platform.fault, std::nullopt) << typed;
    const auto lines = h.platform.lines();
    // Index 2 is the blank line after the banner, so the slice starts at the first host prompt.
    // Its five lines hold both host prompts with the refusal between them.
    const std::vector<std::string> prompts(lines.begin() + 3, lines.begin() + 8);
    EXPECT_EQ(prompts,
              (std::vector<std::string>{"VNC host: " + typed, refusal, "VNC host: 10.0.0.1",
                                        "VNC port: 5901", "VNC disp: 2"}));
    // A single open, together with the host checked below, shows that the refused line never led
    // to a connection attempt.
    ASSERT_EQ(h.driver.count(driver_function::active_open), 1) << typed;
    EXPECT_EQ(h.p.session.server_host, "10.0.0.1") << typed;
    EXPECT_EQ(h.p.session.server_port, 5901) << typed;
  }
}

// HOST:DISPLAY and HOST::PORT at the host prompt are taken apart as on the
// command line: the port and display prompts show their answers unasked.
TEST(Session, AHostLineWithAColonNamesThePortAndSkipsItsPrompts) {
  struct Case {
    Bytes typed;
    Bytes port_shown, display_shown;
    std::uint16_t port;
    std::int16_t display;
  };
  // One colon adds the display to 5900, so display 59635 gives 65535, the highest port. The
  // display is kept in a signed 16-bit field, where 59635 becomes 59635 - 65536 = -5901, while the
  // console still shows the typed number. Two colons give the port itself and leave the display at
  // 0.
  const Case cases[] = {
      {"10.0.0.1:1", "5901", "1", 5901, 1},
      {"10.0.0.1:0", "5900", "0", 5900, 0},
      {"10.0.0.1::40000", "40000", "0", 40000, 0},
      {"10.0.0.1:59635", "65535", "59635", 65535, -5901},
  };
  for (const Case& c : cases) {
    Harness h;
    // The 7 and 8 are bait for the port and display prompts. If either prompt read a line, fewer
    // than two would be left and the size check below would fail.
    h.platform.input_lines = {c.typed, "7", "8"};
    h.driver.close_when_drained = true;
    EXPECT_EQ(h.run(), 0) << c.typed;
    const auto lines = h.platform.lines();
    const std::vector<std::string> prompts(lines.begin() + 3, lines.begin() + 7);
    EXPECT_EQ(prompts,
              (std::vector<std::string>{"VNC host: " + c.typed, "VNC port: " + c.port_shown,
                                        "VNC disp: " + c.display_shown, ""}));
    EXPECT_EQ(h.platform.input_lines.size(), 2u) << "only the host prompt read a line";
    const auto open = std::find_if(h.driver.calls.begin(), h.driver.calls.end(), [](const auto& r) {
      return r.ax == driver_function::active_open;
    });
    ASSERT_NE(open, h.driver.calls.end()) << c.typed;
    EXPECT_EQ(open->cx, c.port) << c.typed;
    EXPECT_EQ(open->di, 10) << "10.0.0.1: bytes 1 and 2";
    EXPECT_EQ(open->si, 256) << "10.0.0.1: bytes 3 and 4";
    EXPECT_EQ(h.p.session.server_host, "10.0.0.1");
    EXPECT_EQ(h.p.session.display_number, c.display) << c.typed;
  }
}

// The same session whatever pieces the server's bytes arrive in: each split
// point is preceded by an empty read, so a handler really sees a partial message.
TEST(Session, TheHandshakeIsTheSameSplitAtEveryOffset) {
  // ServerInit is the longest server message here, 24 fixed bytes plus the six of the name, so
  // splits 1 to 29 reach every place inside it. Shorter messages are cut by the small splits and
  // arrive whole for the larger ones.
  for (std::size_t split = 1; split < 30; ++split) {
    Harness h;
    h.server.deliver = [split](testing::FakeDriver& d, BytesView b) {
      d.serve(b.substr(0, split));
      d.serve("");
      // A message shorter than the split has already gone out whole, and substr throws when its
      // start lies beyond the end.
      if (split < b.size()) d.serve(b.substr(split));
    };
    h.server.play(h.driver, testing::handshake_turns());
    ASSERT_EQ(h.run(), 0) << "split " << split;
    const auto lines = h.platform.lines();
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 7, lines.end()), handshake_lines)
        << "split " << split;
    EXPECT_EQ(h.driver.sent, expected_sent()) << "split " << split;
  }
  Harness h;
  // The extreme case: every byte arrives alone and is followed by an empty read, so each
  // multi-byte field is seen incomplete at every length.
  h.server.deliver = [](testing::FakeDriver& d, BytesView b) {
    for (char c : b) {
      d.serve(Bytes(1, c));
      d.serve("");
    }
  };
  h.server.play(h.driver, testing::handshake_turns());
  ASSERT_EQ(h.run(), 0);
  EXPECT_EQ(h.driver.sent, expected_sent());
}

TEST(Session, AVersionLineThatNeverEndsOrEndsTooSoonIsRefusedWithExitCodeOne) {
  struct Case {
    const char* what;
    std::vector<Bytes> pieces;
  };
  const Bytes security = Wire{}.u32(1);
  // A proper version line is 12 bytes including its line end. "RFB 3.3" with its line end is 8,
  // and the four security bytes behind it bring the total to exactly 12, so counting the waiting
  // bytes is not enough: the line end has to be in the right place. The 20000 bytes without one go
  // past the 16000 limit, which ends what would otherwise be an endless wait.
  const Case cases[] = {
      {"no line end in 16000 bytes", {Bytes(20000, 'R')}},
      {"a line end alone", {"\n"}},
      {"a short line, alone", {"RFB 3.3\n"}},
      {"a short line with the security type behind it", {"RFB 3.3\n" + security}},
      {"ten bytes and the line end, then more", {"RFB 003.00\n", security}},
  };
  for (const Case& c : cases) {
    Harness h;
    // Each piece is queued as its own read, so in the last case the 11-byte line is seen before
    // the security type arrives.
    for (const Bytes& piece : c.pieces)
      h.driver.serve(piece);
    EXPECT_EQ(h.run(), 1) << c.what;
    EXPECT_EQ(h.platform.lines().back(),
              "The server did not send a protocol version. Exiting to DOS.")
        << c.what;
    EXPECT_TRUE(h.driver.closed) << c.what;
    EXPECT_TRUE(h.driver.sent.empty()) << c.what;
  }
}

TEST(Session, OnlyTheFourthByteOfTheSecurityTypeCounts) {
  struct Case {
    std::uint32_t type;
    std::vector<std::string> tail;  // the last console lines
  };
  // The type is sent high byte first, so its fourth byte is the lowest. 0x101 ends in 01 and is
  // accepted like 1, while 0x105 ends in 05 and is refused like 0. Only a last byte of 2 gets the
  // authentication message.
  const Case cases[] = {
      {0x00000101, {"Server reports no authentication required! Continuing..."}},
      {0x00000002,
       {"The server requires authentication. Unfortunately, this is not supported yet.",
        "Exiting to DOS.", ""}},
      {0x00000000, {"The server had reported some sort of error. Exiting to DOS."}},
      {0x00000105, {"The server had reported some sort of error. Exiting to DOS."}},
  };
  for (const Case& c : cases) {
    Harness h;
    h.server.play(h.driver, {{"", "RFB 003.003\n"}, {"RFB 003.003\n", Wire{}.u32(c.type)}});
    EXPECT_EQ(h.run(), (c.type & 0xFF) == 1 ? 0 : 1) << std::hex << c.type;
    const auto lines = h.platform.lines();
    ASSERT_GE(lines.size(), 10u) << std::hex << c.type << "\n" << h.platform.console;
    // Index 9 is the first line after the seven of banner and prompts and the two about the
    // versions.
    const auto after = std::vector<std::string>(
        lines.begin() + 9, lines.begin() + 9 + static_cast<long>(c.tail.size()));
    EXPECT_EQ(after, c.tail) << std::hex << c.type;
    EXPECT_TRUE(h.driver.closed);
    if ((c.type & 0xFF) != 1) {
      EXPECT_EQ(h.driver.sent, "RFB 003.003\n") << "nothing more is sent after a refusal";
      EXPECT_NE(lines.back(), "Server disconnected!");
    }
  }
}

TEST(Session, TheReasonAfterSecurityTypeZeroFollowsTheRefusalAsGlyphs) {
  // The reason is 22 bytes: 8 for the first words, a carriage return, a backspace, 11 for
  // "connections" and a bell. The length field sent ahead of it must equal this count, so change
  // both together.
  const Bytes reason = "Too many\r\bconnections\x07";
  // The first size delivers the refusal and its reason in one read; the second delivers them byte
  // by byte, so the length and the text must be gathered over many reads.
  for (std::size_t piece : {std::size_t{4096}, std::size_t{1}}) {
    Harness h;
    h.server.deliver = [piece](testing::FakeDriver& d, BytesView b) {
      d.serve_in_pieces(b, piece);
    };
    h.server.play(h.driver,
                  {{"", "RFB 003.003\n"}, {"RFB 003.003\n", Wire{}.u32(0).u32(22).text(reason)}});
    EXPECT_EQ(h.run(), 1) << piece;
    const auto lines = h.platform.lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2],
              "The server had reported some sort of error. Exiting to DOS.");
    EXPECT_EQ(lines.back(), "The server's reason: " + reason) << piece;
    // The version text comes first because it is server text drawn as glyphs too. Acting on the
    // controls would let the server move the cursor or ring the bell from inside its message.
    EXPECT_EQ(h.platform.glyphs, "RFB 003.003" + reason) << "the reason's controls do not act";
    EXPECT_TRUE(h.driver.closed);
    EXPECT_EQ(h.driver.sent, "RFB 003.003\n");
  }
}

TEST(Session, TheViewportIsTheDesktopUpTo640By480LessTheStatusLine) {
  struct Case {
    std::uint16_t width, height;
    const char* tail;
    const char* line;
    std::uint16_t vw, vh;
  };
  // Each side is the smaller of the desktop and the limit. /INFO takes the 16 rows of the status
  // line off the limit, 480 - 16 = 464, and not off the desktop, so 200 rows stay 200. Sizes of
  // 65535 and 40000 would be negative as signed 16-bit numbers, yet must still be cut to 640 and
  // 480. An empty desktop gives an empty viewport.
  const Case cases[] = {
      {1024, 768, "", "KESTREL will limit the viewport to 640x480.", 640, 480},
      {1024, 768, "/INFO", "KESTREL will limit the viewport to 640x464.", 640, 464},
      {1024, 768, "/DEBUG/INFO", "KESTREL will limit the viewport to 640x464.", 640, 464},
      {320, 200, "", "KESTREL will limit the viewport to 320x200.", 320, 200},
      {320, 200, "X/INFOY", "KESTREL will limit the viewport to 320x200.", 320, 200},
      {65535, 40000, "", "KESTREL will limit the viewport to 640x480.", 640, 480},
      {0, 0, "", "KESTREL will limit the viewport to 0x0.", 0, 0},
  };
  for (const Case& c : cases) {
    Harness h;
    h.platform.tail = c.tail;
    h.server.play(h.driver, testing::handshake_turns(c.width, c.height));
    h.run();
    const auto lines = h.platform.lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), c.line), lines.end())
        << c.width << " " << c.tail;
    const Bytes sent = h.driver.sent;
    // Two requests of ten bytes end the handshake. The length is checked first because the
    // subtraction below would wrap around on a shorter string.
    ASSERT_GE(sent.size(), 20u);
    EXPECT_EQ(sent.substr(sent.size() - 20), request(false, c.vw, c.vh) + request(true, c.vw, c.vh))
        << c.width << " " << c.tail;
  }
}

// The switches are the tail's at the start: a tail that changes later (no
// DOS tail does; the fake's can) changes nothing.
TEST(Session, TheSwitchesAreReadFromTheTailOnceAtTheStart) {
  Harness h;
  h.platform.tail = "/INFO /COLOR";
  h.server.play(h.driver, testing::handshake_turns(), false);
  start_up(h.p);
  // start_up has already read the switches, so both the rest of the handshake and the update below
  // run with a changed tail.
  h.platform.tail = "/DEBUG";
  while (h.p.session.protocol_state != ProtocolState::running)
    main_loop_pass(h.p);
  EXPECT_EQ(h.p.session.status_line_height, 16);
  EXPECT_TRUE(h.p.session.true_colour);
  // An update without rectangles is four zero bytes, which a dump would print as a run of zeros,
  // so the search below would find it.
  h.driver.serve(testing::update(0));
  main_loop_pass(h.p);
  EXPECT_EQ(h.platform.console.find(" 0  0 "), Bytes::npos) << "no dump: /DEBUG came late";
}

TEST(Session, EncodingsAnnouncesWhatItNamesAndSaysSo) {
  struct Case {
    std::optional<Bytes> value;  // of /ENCODINGS; none: not given
    Bytes announced;             // the SetEncodings message
    const char* line;
  };
  // Read as signed numbers these are -223, -224 and -308: DesktopSize, LastRect and
  // ExtendedDesktopSize. They tell the server what the client understands and are not picture
  // encodings, so the console line leaves them out.
  const Bytes pseudo = Wire{}.u32(0xFFFFFF21).u32(0xFFFFFF20).u32(0xFFFFFECC);
  // The count field covers the three pseudo-encodings as well: six names give 6 + 3 = 9, and two
  // give 2 + 3 = 5. An empty value announces every name, while a list is kept in the order typed,
  // with upper and lower case treated alike.
  const Case cases[] = {
      {std::nullopt, encodings_hex, "Sending encodings request type... (RAW, RRE)"},
      {"", Wire{}.u8(2).u8(0).u16(9).u32(1).u32(16).u32(5).u32(6).u32(2).u32(0).text(pseudo),
       "Sending encodings request type... (COPYRECT, ZRLE, HEXTILE, ZLIB, RRE, RAW)"},
      {"Hextile,raw", Wire{}.u8(2).u8(0).u16(5).u32(5).u32(0).text(pseudo),
       "Sending encodings request type... (HEXTILE, RAW)"},
  };
  for (const Case& c : cases) {
    Harness h;
    if (c.value) h.p.settings.switches.set_value("/ENCODINGS", *c.value);
    h.run_handshake();
    EXPECT_NE(h.driver.sent.find(pixel_format_hex + c.announced), Bytes::npos) << c.line;
    const auto lines = h.platform.lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), c.line), lines.end()) << c.line;
    // The flag follows the presence of the switch, so an empty value sets it too.
    EXPECT_EQ(h.p.display.whole_encoding_numbers, c.value.has_value()) << c.line;
  }
}

// Cursor rides on "/MOUSE" in a window, "/RESIZE"'s request on a server told
// of ExtendedDesktopSize: each only with "/ENCODINGS".
TEST(Session, CursorAndResizeRideOnEncodings) {
  struct Case {
    std::optional<Bytes> encodings;  // the value of /ENCODINGS; none: not given
    const char* tail;
    bool window;  // a screen whose pointer takes a shape
    Bytes announced;
    bool fit_desktop;
  };
  const Bytes pseudo = Wire{}.u32(0xFFFFFF21).u32(0xFFFFFF20).u32(0xFFFFFECC);
  const Bytes all = Wire{}.u32(1).u32(16).u32(5).u32(6).u32(2).u32(0).text(pseudo);
  const std::uint32_t cursor = 0xFFFFFF11;  // -239
  // The cursor entry adds one to the count, 6 + 3 + 1 = 10 or 1 + 3 + 1 = 5, and needs both /MOUSE
  // and a pointer that can take a shape. /RESIZE adds no entry and shows only in fit_desktop.
  // Without /ENCODINGS neither switch changes anything.
  const Case cases[] = {
      {"", "/MOUSE", true, Wire{}.u8(2).u8(0).u16(10).text(all).u32(cursor), false},
      {"raw", "/MOUSE /RESIZE", true, Wire{}.u8(2).u8(0).u16(5).u32(0).text(pseudo).u32(cursor),
       true},
      {"", "/MOUSE", false, Wire{}.u8(2).u8(0).u16(9).text(all), false},
      {"", "/RESIZE", true, Wire{}.u8(2).u8(0).u16(9).text(all), true},
      {std::nullopt, "/MOUSE /RESIZE", true, encodings_hex, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tail) + (c.window ? " in a window" : " headless"));
    Harness h;
    h.platform.tail = c.tail;
    h.platform.shapes_pointer = c.window;
    if (c.encodings) h.p.settings.switches.set_value("/ENCODINGS", *c.encodings);
    h.run_handshake();
    // Searching for the pixel format, the list and the first request as one string proves that
    // nothing was sent between them or added after the last encoding.
    EXPECT_NE(h.driver.sent.find(pixel_format_hex + c.announced + request(false, 640, 480)),
              Bytes::npos);
    EXPECT_EQ(h.p.display.fit_desktop, c.fit_desktop);
  }
}

TEST(Session, AnEmptyDesktopNameStillGivesTheTitleLine) {
  Harness h;
  // A name length of zero means that no name bytes follow, so the title has to be printed without
  // waiting for more.
  h.server.play(h.driver, testing::handshake_turns(800, 600, ""));
  h.run();
  const auto lines = h.platform.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Host title: "), lines.end());
}

TEST(Session, BytesAfterTheNameInTheSameReadAreTheServersNextMessage) {
  // The server's first messages arrive in the same read as the end of
  // ServerInit; they must be read in step, not dropped.
  Wire update = testing::update(1);
  testing::rect(update, 3, 4, 1, 1, 0).u8(255);  // value 255 draws as 15
  struct Case {
    const char* what;
    std::size_t name_length;
    Bytes glued;
    int beeps;
    int pixel;  // at (3, 4)
  };
  // The beeps count the Bells handled and the pixel shows whether the rectangle was drawn, so a
  // byte lost or read twice at the seam changes one of them. In the last case the Bells lie behind
  // a part of the name that does not fit the buffer and has to be skipped first.
  const Case cases[] = {
      {"a Bell", 6, "\x02", 1, 0},
      {"an update, then a Bell", 6, update.bytes + "\x02", 1, 15},
      {"two Bells after a name longer than the buffer", 30000, "\x02\x02", 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h;
    auto turns = testing::handshake_turns(640, 480, Bytes(c.name_length, 'n'));
    turns.back().reply += c.glued;
    h.server.play(h.driver, turns);
    EXPECT_EQ(h.run(), 0);
    EXPECT_EQ(h.platform.beeps, c.beeps);
    EXPECT_EQ(h.platform.screen.pixel(3, 4), c.pixel);
    EXPECT_EQ(h.platform.lines().back(), "Server disconnected!");
  }
}

TEST(Session, ANameLongerThanTheBufferIsKeptInPartAndItsTailSkippedBeforeMessages) {
  Harness h;
  const Bytes name(30000, 'n');
  auto turns = testing::handshake_turns(640, 480, name);
  turns.back().reply += "\x02";  // a Bell after the whole name
  h.server.play(h.driver, turns, false);
  start_up(h.p);
  // Passes are made by hand because the session's fields are examined while it is still open.
  while (h.p.session.protocol_state != ProtocolState::running)
    main_loop_pass(h.p);
  (void)h.passes_until_idle();
  EXPECT_GT(h.p.session.desktop_name.size(), 16000u);
  EXPECT_LT(h.p.session.desktop_name.size(), name.size());
  // The count must come out at exactly zero. With bytes still to skip, the Bell would be
  // swallowed; with too few skipped, a letter of the name would be taken for a message type.
  EXPECT_EQ(h.p.session.name_bytes_to_skip, 0u);
  EXPECT_EQ(h.platform.beeps, 1) << "the message after the name is read in step";
}

TEST(Session, TheKeyThatEndsTheWaitIsDroppedAndTheWaitCountsAcrossMidnight) {
  Harness h;
  bool given = false;
  h.platform.on_poll_key = [&]() -> Bytes {
    // The prompt text stays on the console for good, so the protocol state is needed as well to
    // tell the wait itself from later polls.
    const bool waiting = h.platform.console.find("Press a key") != std::string::npos &&
                         h.p.session.protocol_state == ProtocolState::server_init;
    // The key is handed out once only. A second one would arrive after the wait as ordinary typing
    // and would add a key event to the bytes sent.
    if (waiting && !given) {
      given = true;
      return "a";
    }
    return {};
  };
  h.server.play(h.driver, testing::handshake_turns());
  h.run();
  EXPECT_TRUE(given);
  EXPECT_EQ(h.driver.sent, expected_sent()) << "no key event for the key that ended the wait";

  // Started 5 seconds before midnight the wait still lasts about 15 seconds:
  // counted as negative time it would never end (the poll gives up at 1000).
  for (float start : {36000.0f, 86395.0f, 86399.9f}) {
    Harness m;
    m.platform.clock = start;
    // At a quarter of a second per step, 15 seconds take 15 / 0.25 = 60 polls, and the bounds 59
    // and 62 leave room for rounding and the first and last reading. A wait begun at 86395 ends
    // when the clock shows 10: 10 - 86395 = -86385, and adding the day's 86400 seconds gives 15.
    m.platform.clock_step = 0.25f;
    int polls = 0;
    m.platform.on_poll_key = [&]() -> Bytes {
      const bool waiting = m.platform.console.find("Press a key") != std::string::npos &&
                           m.p.session.protocol_state == ProtocolState::server_init;
      if (!waiting) return {};
      return ++polls >= 1000 ? "q" : "";
    };
    m.server.play(m.driver, testing::handshake_turns());
    m.run();
    EXPECT_GE(polls, 59) << start;
    EXPECT_LE(polls, 62) << start;
  }
}

}  // namespace
}  // namespace kestrel
