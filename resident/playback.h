// A session file played back through the driver: the server's bytes of an
// FBS file handed to the program's reads at the pace they were recorded,
// each block once its time since the open has come. What the program writes
// is taken and goes nowhere. At the end of the data the link stays open and
// quiet, as a server with nothing more to say, so the picture stays.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "resident/fbs_file.h"
#include "resident/link.h"

namespace kestrel::resident {

// What a playback has come to, for its owner.
struct PlaybackProgress {
  bool started = false;
  // Every byte of the data has been read by the program.
  bool ended = false;
  // Why the data ended early (Fault::none at a proper end).
  fbs::Fault fault = fbs::Fault::none;
  std::string fault_line;  // one line, no line end
};

class PlaybackLink final : public Link {
 public:
  // Plays the file whose header the reader has already checked (open()),
  // from the time of this call. The name goes into a fault's line.
  PlaybackLink(fbs::ByteSource& source, std::string name, PlaybackProgress& progress,
               const Address& peer, std::uint16_t peer_port);
  ~PlaybackLink() override;
  PlaybackLink(const PlaybackLink&) = delete;
  PlaybackLink& operator=(const PlaybackLink&) = delete;

  void advance() override {}
  std::uint8_t state(std::uint16_t unread) override;
  std::uint8_t error() const override;
  std::uint8_t open_failure() const override;
  bool was_open() const override { return true; }
  std::uint16_t waiting() const override;
  bool has_news() const override { return due_bytes() > 0; }

  std::size_t receive(std::span<std::uint8_t> into, std::uint8_t& code) override;
  std::uint8_t send(std::span<const std::uint8_t> data) override;
  std::size_t unsent() const override { return 0; }
  bool can_send() const override { return true; }

  // A timer that fires when the next block's time comes.
  void append_poll_fd(std::vector<pollfd>& fds) const override;

  const Address& peer() const override { return peer_; }
  std::uint16_t peer_port() const override { return peer_port_; }
  const Address& local() const override { return local_; }
  std::uint16_t local_port() const override { return 0; }

 private:
  // Loads the next block's place and time, or marks the end.
  void load_next();
  // Bytes of the current block that may be read now.
  std::size_t due_bytes() const;
  Clock::time_point due_time() const;

  fbs::Reader reader_;
  std::string name_;
  PlaybackProgress& progress_;
  Clock::time_point start_;
  fbs::Block block_;
  std::uint32_t delivered_ = 0;  // of the current block
  bool have_block_ = false;
  Address peer_;
  std::uint16_t peer_port_;
  Address local_{127, 0, 0, 1};
  int timer_fd_ = -1;
};

}  // namespace kestrel::resident
