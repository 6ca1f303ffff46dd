// Builders for server messages in tests, one call per field, and a harness
// that brings a program over the fakes to the running state.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "platform/types.h"
#include "program/program.h"
#include "tests/fakes/fake_driver.h"
#include "tests/fakes/fake_platform.h"

namespace kestrel::testing {

struct Wire {
  Bytes bytes;
  Wire& u8(std::uint8_t v) {
    bytes.push_back(static_cast<char>(v));
    return *this;
  }
  Wire& u16(std::uint32_t v) {
    return u8(static_cast<std::uint8_t>(v >> 8)).u8(static_cast<std::uint8_t>(v));
  }
  Wire& u32(std::uint32_t v) { return u16(v >> 16).u16(v & 0xFFFF); }
  Wire& text(BytesView t) {
    bytes += t;
    return *this;
  }
  Wire& fill(std::size_t n, std::uint8_t v) {
    bytes.append(n, static_cast<char>(v));
    return *this;
  }
  operator Bytes() const { return bytes; }
  operator BytesView() const { return bytes; }
};

inline Bytes server_init(std::uint16_t width, std::uint16_t height, BytesView name) {
  return Wire{}
      .u16(width)                                    // framebuffer width
      .u16(height)                                   // framebuffer height
      .fill(16, 0)                                   // the server's pixel format: not used
      .u32(static_cast<std::uint32_t>(name.size()))  // name length
      .text(name);
}

inline Bytes handshake(std::uint16_t width = 1024, std::uint16_t height = 768,
                       BytesView name = "office") {
  return Wire{}.text("RFB 003.008\n").u32(1).text(server_init(width, height, name));
}

// FramebufferUpdate header: type 0, padding, number of rectangles.
inline Wire update(std::uint16_t rectangles) {
  return Wire{}.u8(0).u8(0).u16(rectangles);
}

// A rectangle header.
inline Wire& rect(Wire& w, std::uint16_t x, std::uint16_t y, std::uint16_t width,
                  std::uint16_t height, std::uint32_t encoding) {
  return w.u16(x).u16(y).u16(width).u16(height).u32(encoding);
}

// A server that speaks only when asked: each reply is served once the client
// has written the message that asks for it (a reply with an empty trigger is
// served at once). Once every reply has been read the connection can close.
struct ScriptedServer {
  struct Turn {
    Bytes trigger;  // the client message that asks for the reply
    Bytes reply;
  };
  // How a reply reaches the driver; by default as one piece.
  std::function<void(FakeDriver&, BytesView)> deliver = [](FakeDriver& d, BytesView b) {
    d.serve(b);
  };

  void play(FakeDriver& driver, std::vector<Turn> turns, bool close_at_end = true);

 private:
  std::deque<Turn> pending_;
};

// The three turns of the handshake.
std::vector<ScriptedServer::Turn> handshake_turns(std::uint16_t width = 1024,
                                                  std::uint16_t height = 768,
                                                  BytesView name = "office");

// A program over the fakes, with the prompts answered by empty lines.
struct Harness {
  FakePlatform platform;
  FakeDriver driver{platform};
  Program p{platform};
  ScriptedServer server;

  Harness() { platform.input_lines = {"", "", ""}; }

  // Reads the switches and detects the fake driver, as the start-up would,
  // without the rest of it.
  void detect();
  // True when nothing at all was written on the console.
  bool console_empty() const { return platform.console.empty(); }
  // Runs the program as main() would and returns its exit code.
  int run();
  // Brings the program through the handshake (viewport from width x height)
  // with nothing else queued; the server's bytes after that come from pieces.
  void run_handshake(std::uint16_t width = 640, std::uint16_t height = 480,
                     BytesView name = "office");
  // Main-loop passes until the driver has nothing left, the buffer is empty
  // and a pass more has run; returns the exit code if the program ended.
  std::optional<int> passes_until_idle(int limit = 100000);
};

}  // namespace kestrel::testing
