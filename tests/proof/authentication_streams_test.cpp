// VNC authentication against a scripted server that breaks its messages
// apart or cuts the connection: the challenge and the SecurityResult split
// at every byte offset give the same session as whole messages, and a
// connection cut after any byte of the session ends the program cleanly.
#include <gtest/gtest.h>

#include "tests/proof/proof_harness.h"

namespace kestrel {
namespace {

using proof::BoundedRun;
using testing::Wire;

const Bytes password = "pass";
const Bytes challenge = "\xf0\xe1\xd2\xc3\xb4\xa5\x96\x87\x78\x69\x5a\x4b\x3c\x2d\x1e\x0f";

// The response the fake platform's cipher gives: it XORs each block with the
// key (fake_platform.h), here "pass" bit-reversed byte by byte and padded.
Bytes expected_response() {
  const std::uint8_t key[8] = {0x0E, 0x86, 0xCE, 0xCE, 0, 0, 0, 0};
  Bytes out = challenge;
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<char>(byte_at(out, i) ^ key[i % 8]);
  return out;
}

// The whole session: version, type 2 and the challenge, the result, then
// ServerInit and an update with one Raw rectangle once the picture is asked for.
std::vector<BoundedRun::Turn> session(std::uint32_t result, std::size_t piece = 4096) {
  Wire raw = testing::update(1);
  testing::rect(raw, 0, 0, 2, 1, 0).u8(34).u8(51);
  return {{"", "RFB 003.003\n", piece},
          {"RFB 003.003\n", Wire{}.u32(2).text(challenge), piece},
          {expected_response(), Wire{}.u32(result), piece},
          {"\x01", testing::server_init(640, 480, "locked"), piece},
          {proof::update_request(false, 640, 480), raw, piece}};
}

std::size_t total_size(const std::vector<BoundedRun::Turn>& turns) {
  std::size_t n = 0;
  for (const auto& t : turns)
    n += t.reply.size();
  return n;
}

struct Outcome {
  std::optional<int> code;
  std::vector<std::string> lines;
  Bytes sent;
  std::uint8_t first_pixel = 0;
};

Outcome outcome(const testing::Harness& h, std::optional<int> code) {
  EXPECT_EQ(h.platform.fault, std::nullopt);
  EXPECT_EQ(h.platform.console.find(password + "\n"), Bytes::npos) << "never shown";
  return {code, h.platform.lines(), h.driver.sent, h.platform.screen.pixel(0, 0)};
}

// A run with "/PASSWORD" in which every reply longer than at bytes arrives
// as its first at bytes, an empty read, and the rest.
Outcome split_run(std::size_t at) {
  testing::Harness h;
  h.platform.tail = "/PASSWORD";
  h.platform.passwords = {password};
  h.platform.clock_step = 8.0f;  // the 15-second wait ends by itself
  h.server.deliver = [at](testing::FakeDriver& d, BytesView reply) {
    if (at == 0 || reply.size() <= at) return d.serve(reply);
    d.serve(reply.substr(0, at));
    d.serve("");
    d.serve(reply.substr(at));
  };
  std::vector<testing::ScriptedServer::Turn> turns;
  for (const auto& t : session(0))
    turns.push_back({t.trigger, t.reply});
  h.server.play(h.driver, turns);
  const int code = h.run();
  return outcome(h, code);
}

// A run with "/PASSWORD" whose server sends at most budget bytes in all, one
// byte per read or in whole replies, and then closes.
Outcome cut_run(std::uint32_t result, std::size_t piece, std::uint64_t budget) {
  BoundedRun run;
  run.h.platform.tail = "/PASSWORD";
  run.h.platform.passwords = {password};
  run.close = BoundedRun::Close::when_drained;
  run.budget = budget;
  run.play(session(result, piece));
  const std::optional<int> code = run.run();
  EXPECT_FALSE(run.watchdog_fired);
  EXPECT_TRUE(run.bound_held());
  EXPECT_EQ(run.connection_closes(), 1);
  return outcome(run.h, code);
}

TEST(AuthenticationStreams, SplitAtEveryOffsetTheSessionIsTheSame) {
  const Outcome whole = split_run(0);
  ASSERT_EQ(whole.code, 0);
  ASSERT_NE(std::find(whole.lines.begin(), whole.lines.end(),
                      "Server accepted the password. Continuing..."),
            whole.lines.end());
  ASSERT_EQ(whole.first_pixel, 2) << "the picture after login: 34 / 17";
  // Every reply split at each offset of the challenge's message (20 bytes:
  // this covers the 4-byte result's offsets too), and every byte on its own.
  for (std::size_t at = 1; at < 20; ++at) {
    SCOPED_TRACE("split at " + std::to_string(at));
    const Outcome split = split_run(at);
    EXPECT_EQ(split.code, 0);
    EXPECT_EQ(split.lines, whole.lines);
    EXPECT_EQ(split.sent, whole.sent);
    EXPECT_EQ(split.first_pixel, whole.first_pixel);
  }
}

TEST(AuthenticationStreams, ClosedAfterEveryByteTheProgramEndsCleanly) {
  constexpr std::size_t challenge_end = 12 + 4 + 16;
  constexpr std::size_t result_end = challenge_end + 4;
  for (const std::uint32_t result : {0u, 1u})
    for (const std::size_t piece : {std::size_t{4096}, std::size_t{1}}) {
      const std::size_t total = total_size(session(result));
      for (std::size_t cut = 0; cut <= total; ++cut) {
        SCOPED_TRACE("result " + std::to_string(result) + ", pieces of " + std::to_string(piece) +
                     ", closed after " + std::to_string(cut) + " of " + std::to_string(total));
        const Outcome o = cut_run(result, piece, cut);
        ASSERT_TRUE(o.code.has_value()) << "the pass limit ran out";
        const bool asked =
            std::find(o.lines.begin(), o.lines.end(), "VNC password: ") != o.lines.end();
        EXPECT_EQ(asked, cut >= challenge_end) << "asked only once the whole challenge is in";
        if (result == 1 && cut >= result_end) {
          EXPECT_EQ(*o.code, 1);
          EXPECT_EQ(o.lines.back(), "Authentication failed.");
          EXPECT_EQ(o.sent, "RFB 003.003\n" + expected_response());
        } else {
          EXPECT_EQ(*o.code, 0);
          EXPECT_EQ(o.lines.back(), "Server disconnected!");
          const bool logged_in = result == 0 && cut >= result_end;
          EXPECT_EQ(o.sent.size() > 28 && o.sent[28] == '\x01', logged_in)
              << "ClientInit only after the result 0";
        }
      }
    }
}

}  // namespace
}  // namespace kestrel
