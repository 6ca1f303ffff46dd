// A recorder on the driver's interrupt: it writes what the server sends on
// the program's connection as an FBS 1.0 file that any FBS player can play,
// whatever was spoken to the server.
//
// - The version is written as "RFB 003.003\n", the version the viewer speaks,
//   whatever the server's line said.
// - The security type is written as 1 (none): of a password session neither
//   the challenge nor the result is written, so the file holds no material
//   for guessing the password and a player needs none.
// - ServerInit is written with the pixel format the viewer asked for in its
//   first SetPixelFormat, so the file says which format its rectangles are
//   in. It is held (with whatever follows it) until that message is written,
//   at most hold_limit bytes; a viewer that sends another message first, or
//   a hold that grows past the limit, leaves the server's own format.
// - Everything else is written as received, one block per read, timed in
//   milliseconds since the open.
//
// Only the first active open is recorded.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "resident/fbs_file.h"
#include "resident/link.h"
#include "resident/resident_driver.h"

namespace kestrel::resident {

class SessionRecorder final : public Tap {
 public:
  static constexpr std::size_t hold_limit = 65536;

  // now: the clock the blocks are timed by (tests give their own).
  explicit SessionRecorder(fbs::ByteSink& sink,
                           std::function<Clock::time_point()> now = Clock::now);

  // The file's header, before any open.
  bool start() { return writer_.write_header(); }
  // Whatever is held goes out as it is (the session ended while it was held).
  void finish();
  // False once a write to the file has failed; the recording then stops.
  bool good() const { return writer_.good(); }

  void opened(std::uint16_t handle) override;
  void received(std::uint16_t handle, std::span<const std::uint8_t> bytes) override;
  void sent(std::uint16_t handle, std::span<const std::uint8_t> bytes) override;
  void closed(std::uint16_t handle) override;

 private:
  enum class Server { version, security, challenge, result, server_init, running };
  enum class Client { version, after_version, response, client_init, first_message, done };
  struct Held {
    std::vector<std::uint8_t> bytes;
    std::uint32_t ms;
  };

  std::uint32_t ms_now() const;
  // One byte of the handshake; what it makes is appended to out.
  void take_server_byte(std::uint8_t b, std::vector<std::uint8_t>& out, std::uint32_t ms);
  // The whole ServerInit is in: written, or held until the format is known.
  void server_init_complete(std::vector<std::uint8_t>& out, std::uint32_t ms);
  void take_client_byte(std::uint8_t b);
  // The ServerInit's format replaced (when one is known) and every held block written.
  void release(bool with_viewer_format);
  void write(std::span<const std::uint8_t> bytes, std::uint32_t ms);

  fbs::Writer writer_;
  std::function<Clock::time_point()> now_;
  std::uint16_t handle_ = 0;  // 0: no connection recorded yet
  bool ended_ = false;
  Clock::time_point opened_at_{};

  Server server_ = Server::version;
  std::uint32_t server_count_ = 0;  // bytes taken in the current server step
  std::uint32_t security_type_ = 0;
  std::uint32_t result_ = 0;
  // ServerInit's fixed part, gathered; then held blocks until the format is known.
  std::vector<std::uint8_t> server_init_;
  bool holding_ = false;
  std::vector<Held> held_;
  std::size_t held_size_ = 0;

  Client client_ = Client::version;
  std::uint32_t client_count_ = 0;
  std::vector<std::uint8_t> client_message_;
  bool format_known_ = false;
  bool format_refused_ = false;  // the viewer's first message was another
  std::array<std::uint8_t, 16> format_{};
};

}  // namespace kestrel::resident
