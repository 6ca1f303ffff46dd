// The recorder on the driver: what the server sends becomes an FBS file that
// says the version the viewer speaks, no authentication, and the pixel format
// the viewer asked for, with every other byte as received and timed.
#include "resident/session_recorder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrel::resident {
namespace {

using ByteVector = std::vector<std::uint8_t>;

// Keeps the file in memory so that a test can parse it at any point. It accepts every write, so a
// failing sink does not occur in these tests.
struct MemorySink final : fbs::ByteSink {
  ByteVector bytes;
  bool write(std::span<const std::uint8_t> b) override {
    bytes.insert(bytes.end(), b.begin(), b.end());
    return true;
  }
};

// Most significant byte first, the order RFB uses: u32(1) is 00 00 00 01.
std::string u32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}

// The server's pixel format (32 bits) and the one the viewer asks for (8).
const std::string server_format("\x20\x18\x00\x01\x00\xff\x00\xff\x00\xff\x10\x08\x00\x00\x00\x00",
                                16);
// The length is given because the format contains zero bytes; without it the string would end
// after two bytes.
const std::string viewer_format("\x08\x08\x00\x01\x01\x00\x01\x00\x01\x00\x00\x01\x00\x00\x00\x00",
                                16);
// Width 0x0400 (1024), height 0x0300 (768), the 16 bytes of format, then the name's length and the
// name: 28 bytes.
std::string server_init(const std::string& format) {
  return std::string("\x04\x00\x03\x00", 4) + format + u32(4) + "desk";
}
// Message type 0 and three bytes of padding come before the format, 20 bytes in all.
std::string set_pixel_format(const std::string& format) {
  return std::string(4, '\0') + format;
}
const std::string update = std::string("\x00\x00\x00\x01", 4) + "rectangle bytes";

// The file as read back; blocks and ms run in parallel, one entry for each block.
struct Recorded {
  std::string data;  // every block's data joined
  std::vector<std::string> blocks;
  std::vector<std::uint32_t> ms;
};

struct Recorder : ::testing::Test {
  MemorySink sink;
  Clock::time_point now{};
  // The recorder reads the time from now, so at_ms decides the stamp of whatever is fed next. It
  // is declared after sink and now because it uses both.
  SessionRecorder recorder{sink, [this] { return now; }};
  static constexpr std::uint16_t handle = 1;

  void at_ms(int ms) { now = Clock::time_point{} + std::chrono::milliseconds(ms); }
  void server(const std::string& s) {
    recorder.received(handle, std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
  }
  void viewer(const std::string& s) {
    recorder.sent(handle, std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
  }

  // Parses what the sink holds so far with a fresh reader, so a test can look in the middle of a
  // recording and then go on.
  Recorded file() {
    fbs::MemorySource source(sink.bytes);
    fbs::Reader reader(source);
    Recorded r;
    EXPECT_TRUE(reader.open());
    fbs::Block b;
    while (reader.next(b)) {
      std::string data(b.length, '\0');
      reader.read_data(b, 0, std::span(reinterpret_cast<std::uint8_t*>(data.data()), data.size()));
      r.data += data;
      r.blocks.push_back(data);
      r.ms.push_back(b.ms);
    }
    // The loop stops when no block follows; this tells a proper end from a damaged file.
    EXPECT_EQ(reader.fault(), fbs::Fault::none);
    return r;
  }

  void SetUp() override {
    ASSERT_TRUE(recorder.start());
    at_ms(0);
    // Opened at 0 ms, so the expected block times equal the values given to at_ms.
    recorder.opened(handle);
  }
};

TEST_F(Recorder, WritesTheVersionSpokenNoAuthenticationAndTheViewersPixelFormat) {
  at_ms(3);
  server("RFB 003.008\n");
  viewer("RFB 003.003\n");
  at_ms(5);
  server(u32(1));
  viewer("\x01");
  at_ms(9);
  // Held until the viewer's format arrives at 12 ms, but stamped 9, when it was received.
  server(server_init(server_format));
  at_ms(12);
  viewer(set_pixel_format(viewer_format) + Bytes("\x02\x00\x00\x01", 4) + u32(0));
  at_ms(40);
  server(update);
  recorder.finish();
  const Recorded r = file();
  EXPECT_EQ(r.data, "RFB 003.003\n" + u32(1) + server_init(viewer_format) + update);
  EXPECT_EQ(r.ms, (std::vector<std::uint32_t>{3, 5, 9, 40}));
}

TEST_F(Recorder, APasswordSessionIsWrittenWithoutItsChallengeAndResult) {
  server("RFB 003.003\n");
  viewer("RFB 003.003\n");
  // Security type 2 and its 16-byte challenge; the file gets type 1, no authentication, in their
  // place.
  server(u32(2) + "0123456789abcdef");
  viewer("fedcba9876543210");  // the response, never written either
  // The authentication result belongs to the password exchange, so it is left out too.
  server(u32(0));
  viewer("\x01");
  server(server_init(server_format));
  viewer(set_pixel_format(viewer_format));
  server(update);
  EXPECT_EQ(file().data, "RFB 003.003\n" + u32(1) + server_init(viewer_format) + update);
}

TEST_F(Recorder, AHandshakeInOneReadKeepsItsOrderAndHoldsOnlyFromServerInit) {
  viewer("RFB 003.003\n\x01");
  at_ms(7);
  // One read carries the whole handshake and more. ServerInit and the Bell wait for the format,
  // while the bytes before them need not.
  server("RFB 003.007\n" + u32(1) + server_init(server_format) + "\x02");  // a Bell behind it
  at_ms(8);
  viewer(set_pixel_format(viewer_format));
  const Recorded r = file();
  EXPECT_EQ(r.data, "RFB 003.003\n" + u32(1) + server_init(viewer_format) + "\x02");
  // What came before ServerInit went out at once; the rest at its own time.
  EXPECT_EQ(r.blocks.front(), "RFB 003.003\n" + u32(1));
  // The second block is written only after the format comes at 8 ms, yet keeps 7, the time its
  // bytes arrived.
  EXPECT_EQ(r.ms, (std::vector<std::uint32_t>{7, 7}));
}

TEST_F(Recorder, AViewerThatAsksForNoFormatLeavesTheServersOwn) {
  server("RFB 003.003\n" + u32(1));
  viewer("RFB 003.003\n\x01");
  server(server_init(server_format));
  // A first message other than SetPixelFormat settles the matter: ServerInit goes out with the
  // server's format.
  viewer(Bytes("\x02\x00\x00\x01", 4) + u32(0));  // SetEncodings first
  server(update);
  EXPECT_EQ(file().data, "RFB 003.003\n" + u32(1) + server_init(server_format) + update);
}

TEST_F(Recorder, ASessionThatEndsWhileServerInitIsHeldWritesItAsReceived) {
  server("RFB 003.003\n" + u32(1) + server_init(server_format));
  // Closing ends the wait for a format, so the held bytes reach the file.
  recorder.closed(handle);
  EXPECT_EQ(file().data, "RFB 003.003\n" + u32(1) + server_init(server_format));
}

TEST_F(Recorder, AHoldThatOutgrowsItsLimitGoesOutUnchanged) {
  server("RFB 003.003\n" + u32(1) + server_init(server_format));
  // As long as the limit itself, so together with the ServerInit already held it must exceed it.
  const std::string flood(SessionRecorder::hold_limit, 'z');
  server(flood);
  // Written already, before any format came.
  EXPECT_EQ(file().data, "RFB 003.003\n" + u32(1) + server_init(server_format) + flood);
  // Too late to alter a ServerInit already written; what the server sends afterwards is still
  // recorded.
  viewer("RFB 003.003\n\x01" + set_pixel_format(viewer_format));
  server("after");
  EXPECT_EQ(file().data, "RFB 003.003\n" + u32(1) + server_init(server_format) + flood + "after");
}

TEST_F(Recorder, OnlyTheFirstConnectionIsRecorded) {
  recorder.opened(2);
  recorder.received(2, std::span(reinterpret_cast<const std::uint8_t*>("other"), 5));
  server("RFB 003.003\n");
  // Closing the second connection must not end the recording: the four bytes sent next on the
  // first one still appear.
  recorder.closed(2);
  server(u32(1));
  EXPECT_EQ(file().data, "RFB 003.003\n" + u32(1));
}

}  // namespace
}  // namespace kestrel::resident
