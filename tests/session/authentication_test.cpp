// VNC authentication over the fakes: the key made of a password, the
// exchange on the wire and on the console, every SecurityResult, the refusal
// when there is no password to give, and keys typed ahead of the question.
// The fake's cipher is not DES (see fake_platform.h): these tests check what
// goes into the cipher and that its output is what is sent; the host's DES
// and the response as a whole are checked against references in tests/host.
#include <gtest/gtest.h>

#include <algorithm>

#include "input/key_translation.h"
#include "platform/bios_keyboard_flags.h"
#include "session/authentication.h"
#include "session/main_loop.h"
#include "session/startup.h"
#include "tests/fakes/rfb_fixtures.h"

namespace kestrel {
namespace {

using testing::Harness;
using testing::Wire;

const Bytes password = "s3cr3t!!";
const Bytes challenge = "\x10\x32\x54\x76\x98\xba\xdc\xfe\x01\x23\x45\x67\x89\xab\xcd\xef";

// Reversing a byte's bits, written bit by bit (the code swaps halves).
std::uint8_t reference_reversed(std::uint8_t b) {
  std::uint8_t r = 0;
  for (int bit = 0; bit < 8; ++bit)
    if (b & (1 << bit)) r = static_cast<std::uint8_t>(r | (0x80 >> bit));
  return r;
}

std::array<std::uint8_t, 8> reference_key(BytesView pw) {
  std::array<std::uint8_t, 8> key{};
  for (std::size_t i = 0; i < pw.size() && i < 8; ++i)
    key[i] = reference_reversed(byte_at(pw, i));
  return key;
}

// What the fake's cipher makes of the challenge under the password's key.
Bytes fake_response(BytesView pw, BytesView c = challenge) {
  const auto key = reference_key(pw);
  Bytes out(c);
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<char>(byte_at(out, i) ^ key[i % 8]);
  return out;
}

std::string hex(BytesView b) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < b.size(); ++i) {
    out += digits[byte_at(b, i) >> 4];
    out += digits[byte_at(b, i) & 15];
  }
  return out;
}

// The lines from the server's version on (the banner and prompts before it).
std::vector<std::string> lines_after_prompts(const Harness& h) {
  const auto lines = h.platform.lines();
  return lines.size() > 7 ? std::vector<std::string>(lines.begin() + 7, lines.end())
                          : std::vector<std::string>{};
}

// A server that asks for a password and answers the expected response with
// result; then, on ClientInit, ServerInit.
std::vector<testing::ScriptedServer::Turn> password_turns(std::uint32_t result,
                                                          BytesView pw = password) {
  return {{"", "RFB 003.003\n"},
          {"RFB 003.003\n", Wire{}.u32(2).text(challenge)},
          {fake_response(pw), Wire{}.u32(result)},
          {"\x01", testing::server_init(1024, 768, "office")}};
}

TEST(Authentication, TheKeyIsTheFirstEightBytesZeroPaddedEachBitReversed) {
  const Bytes passwords[] = {
      "",         "a",        "password",    "xxxxpppp",     "longer than eight",
      "\x80\x01", "\xff\xfe", "p\xc3\xa4ss", Bytes("\0x", 2)};
  for (const Bytes& pw : passwords) {
    EXPECT_EQ(vnc_password_key(pw), reference_key(pw)) << hex(pw);
  }
  // Every byte value: the reversal is its own inverse and matches the reference.
  for (int v = 0; v < 256; ++v) {
    const Bytes one(1, static_cast<char>(v));
    const auto key = vnc_password_key(one);
    ASSERT_EQ(key[0], reference_reversed(static_cast<std::uint8_t>(v))) << v;
    ASSERT_EQ(vnc_password_key(Bytes(1, static_cast<char>(key[0])))[0], v);
  }
}

TEST(Authentication, TheResponseIsTheChallengeThroughTheCipherUnderThePasswordsKey) {
  testing::FakePlatform platform;
  std::array<std::uint8_t, 16> c{};
  std::copy(challenge.begin(), challenge.end(), c.begin());
  const auto response = vnc_authentication_response(platform, password, c);
  ASSERT_EQ(platform.des_calls.size(), 1u) << "both halves in one call, in ECB mode";
  EXPECT_EQ(platform.des_calls[0].key, reference_key(password));
  EXPECT_EQ(platform.des_calls[0].blocks, challenge);
  EXPECT_EQ(Bytes(response.begin(), response.end()), fake_response(password));
}

TEST(Authentication, AcceptedPasswordGoesOnAsWithoutAuthentication) {
  Harness h;
  h.platform.tail = "/PASSWORD";
  h.platform.passwords = {password};
  h.server.play(h.driver, password_turns(0));
  EXPECT_EQ(h.run(), 0);
  const std::vector<std::string> expected = {
      "Server version: RFB 003.003",
      "Sending version RFB 003.003 client message.",
      "The server asks for a password.",
      "VNC password: ",
      "Server accepted the password. Continuing...",
      "",
      "Got ServerInit message:",
      "Host desktop: 1024 x 768",
  };
  const auto lines = lines_after_prompts(h);
  ASSERT_GE(lines.size(), expected.size()) << h.platform.console;
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 8), expected);
  EXPECT_EQ(lines.back(), "Server disconnected!");
  ASSERT_GE(h.driver.writes.size(), 4u);
  EXPECT_EQ(h.driver.writes[0], "RFB 003.003\n");
  EXPECT_EQ(hex(h.driver.writes[1]), hex(fake_response(password))) << "the response in one write";
  EXPECT_EQ(h.driver.writes[2], "\x01") << "then ClientInit, as for no authentication";
  EXPECT_EQ(h.driver.writes[3].substr(0, 1), Bytes(1, '\0')) << "then SetPixelFormat";
  EXPECT_EQ(h.platform.console.find(password), Bytes::npos) << "never shown";
  EXPECT_EQ(h.p.session.protocol_state, ProtocolState::running);
}

TEST(Authentication, EveryResultButZeroEndsWithItsLineAndExitCodeOne) {
  struct Case {
    std::uint32_t result;
    const char* line;
  };
  const Case cases[] = {
      {1, "Authentication failed."},
      {2, "Authentication failed: too many attempts."},
      {3, "Authentication failed."},
      {0x100, "Authentication failed."},  // the whole 32-bit value counts
      {0xFFFFFFFF, "Authentication failed."},
  };
  for (const Case& c : cases) {
    Harness h;
    h.platform.tail = "/PASSWORD";
    h.platform.passwords = {password};
    h.server.play(h.driver, password_turns(c.result));
    EXPECT_EQ(h.run(), 1) << c.result;
    EXPECT_EQ(h.platform.lines().back(), c.line) << c.result;
    EXPECT_TRUE(h.driver.closed) << c.result;
    EXPECT_EQ(h.driver.sent, "RFB 003.003\n" + fake_response(password))
        << "nothing is sent after the response; result " << c.result;
    EXPECT_FALSE(h.platform.graphics_mode);
    EXPECT_EQ(h.platform.events.back(), "end_program");
  }
}

TEST(Authentication, WithoutTheSwitchOrASavedPasswordTheServerIsRefusedWithExitCodeOne) {
  Harness h;
  h.server.play(h.driver, password_turns(0));
  EXPECT_EQ(h.run(), 1);
  const auto lines = lines_after_prompts(h);
  ASSERT_EQ(lines.size(), 7u) << h.platform.console;
  EXPECT_EQ(lines[2],
            "The server requires authentication. Unfortunately, this is not supported yet.");
  EXPECT_EQ(lines[3], "Exiting to DOS.");
  EXPECT_EQ(lines[4], "");
  EXPECT_EQ(lines[6], "Run kestrel with /PASSWORD to give the server's password.");
  EXPECT_EQ(h.driver.sent, "RFB 003.003\n");
  EXPECT_TRUE(h.driver.closed);
  EXPECT_TRUE(std::find(h.platform.events.begin(), h.platform.events.end(), "read_password") ==
              h.platform.events.end());
}

TEST(Authentication, TheSwitchIsFoundAnywhereAndCombines) {
  for (const char* tail :
       {"/PASSWORD", "/INFO/PASSWORD", "/COLOR /PASSWORD /INFO", "X/PASSWORDY"}) {
    Harness h;
    h.platform.tail = tail;
    h.platform.passwords = {password};
    h.server.play(h.driver, password_turns(0));
    EXPECT_EQ(h.run(), 0) << tail;
    EXPECT_EQ(h.p.session.protocol_state, ProtocolState::running) << tail;
    EXPECT_EQ(h.p.session.status_line_height, Bytes(tail).find("/INFO") != Bytes::npos ? 16 : 0);
  }
}

TEST(Authentication, ASavedPasswordIsGivenWithoutAPromptAndWithoutTheSwitch) {
  Harness h;
  h.platform.saved_password = password;
  h.server.play(h.driver, password_turns(0));
  EXPECT_EQ(h.run(), 0);
  const auto lines = lines_after_prompts(h);
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[2], "The server asks for a password.");
  EXPECT_EQ(lines[3], "Server accepted the password. Continuing...");
  EXPECT_EQ(h.platform.console.find("VNC password"), Bytes::npos);
  EXPECT_EQ(h.driver.writes[1], fake_response(password));
}

TEST(Authentication, KeysTypedBeforeTheQuestionAreDroppedNotSentAfterLogin) {
  Harness h;
  h.platform.tail = "/PASSWORD";
  h.platform.passwords = {password};
  h.server.play(h.driver, password_turns(0), false);
  start_up(h.p);
  main_loop_pass(h.p);  // the version
  ASSERT_EQ(h.p.session.protocol_state, ProtocolState::security);
  // Keys the program has captured but not sent, and keys typed and not yet
  // polled, when the question comes.
  h.p.keyboard.key_queue = Bytes("\x01p\x01w", 4);
  h.platform.keys = {"d", "\r"};
  main_loop_pass(h.p);  // the challenge: the question
  ASSERT_TRUE(h.p.session.awaiting_security_result);
  EXPECT_TRUE(h.p.keyboard.key_queue.empty());
  for (int i = 0; i < 20 && h.p.session.protocol_state != ProtocolState::running; ++i)
    main_loop_pass(h.p);
  ASSERT_EQ(h.p.session.protocol_state, ProtocolState::running);
  for (const Bytes& w : h.driver.writes)
    EXPECT_NE(w[0], '\x04') << "a key event was sent: " << hex(w);
}

TEST(Authentication, UnderKeysADroppedKeyTakesItsShiftStateWithIt) {
  Harness h;
  h.platform.tail = "/KEYS /PASSWORD";
  h.platform.passwords = {password};
  h.server.play(h.driver, password_turns(0), false);
  start_up(h.p);
  // Alt+X typed with Alt held, ahead of the question, then Alt let go.
  h.platform.memory.write(bios_keyboard_flags::segment, bios_keyboard_flags::offset,
                          bios_keyboard_flags::alt);
  h.platform.keys = {Bytes("\x00\x2d", 2)};
  main_loop_pass(h.p);  // the version; the key is captured and held
  h.platform.memory.write(bios_keyboard_flags::segment, bios_keyboard_flags::offset, 0);
  for (int i = 0; i < 20 && h.p.session.protocol_state != ProtocolState::running; ++i)
    main_loop_pass(h.p);
  ASSERT_EQ(h.p.session.protocol_state, ProtocolState::running);

  const Bytes f4("\x00\x3e", 2);
  h.platform.keys = {f4};
  const std::size_t before = h.driver.sent.size();
  main_loop_pass(h.p);
  Bytes expected;
  for (const KeyAction& a : translate_keystroke(f4, 0))
    expected += Wire{}.u8(4).u8(a.down ? 1 : 0).u16(0).u32(a.keysym).bytes;
  const Bytes sent = h.driver.sent.substr(before);
  EXPECT_NE(sent.find(expected), Bytes::npos) << hex(sent);
  EXPECT_EQ(sent.find(Wire{}.u8(4).u8(1).u16(0).u32(0xFFE9).bytes), Bytes::npos)
      << "F4 typed after login went out as Alt+F4: " << hex(sent);
}

}  // namespace
}  // namespace kestrel
