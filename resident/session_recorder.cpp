/*
 * Records one connection as timed FBS blocks, replacing the server's opening handshake with one
 * that needs no password. received() and sent() each feed a byte-by-byte state machine, one per
 * direction, and the security type read from the server steers both. Once ServerInit is complete,
 * server data is held back until the client's first message shows whether the viewer sets its own
 * pixel format. release() then writes the held blocks with their original times, and later data is
 * written as it comes. finish() writes what is left and ends the recording.
 */
#include "resident/session_recorder.h"

#include <algorithm>

namespace kestrel::resident {

namespace {

constexpr std::size_t version_size = 12;
constexpr std::size_t security_type_size = 4;
constexpr std::size_t challenge_size = 16;
constexpr std::size_t security_result_size = 4;
constexpr std::size_t server_init_fixed_size = 24;
constexpr std::size_t pixel_format_offset = 4;  // in ServerInit and in SetPixelFormat
constexpr std::size_t pixel_format_size = 16;
constexpr std::size_t set_pixel_format_size = 20;
constexpr std::uint8_t set_pixel_format_type = 0;
constexpr std::uint32_t security_none = 1;
constexpr std::uint32_t security_vnc = 2;

constexpr std::string_view spoken_version = "RFB 003.003\n";
// Security type 1 as four bytes, high byte first. It is written for either accepted type, so a
// viewer of the recording is not asked for a password.
constexpr std::array<std::uint8_t, 4> no_authentication{0, 0, 0, 1};

}  // namespace

SessionRecorder::SessionRecorder(fbs::ByteSink& sink, std::function<Clock::time_point()> now)
    : writer_(sink), now_(std::move(now)) {}

std::uint32_t SessionRecorder::ms_now() const {
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now_() - opened_at_).count();
  // A clock before the open gives 0, and the time stops at 0xFFFFFFFF ms, about 49.7 days, instead
  // of wrapping.
  return static_cast<std::uint32_t>(std::clamp<long long>(ms, 0, 0xFFFFFFFFLL));
}

void SessionRecorder::write(std::span<const std::uint8_t> bytes, std::uint32_t ms) {
  // Reads that fall wholly within a dropped part of the handshake leave nothing, and so make no
  // block.
  if (!bytes.empty()) writer_.write_block(bytes, ms);
}

void SessionRecorder::opened(std::uint16_t handle) {
  // The first handle opened is the one recorded. handle_ is never reset, so later opens are
  // ignored even after that one has closed.
  if (handle_ != 0) return;
  handle_ = handle;
  opened_at_ = now_();
}

// If the client's format is already settled, ServerInit joins the output of this read. Otherwise
// it becomes the first held entry, and release() relies on its standing at the front when it
// overwrites the format there.
void SessionRecorder::server_init_complete(std::vector<std::uint8_t>& out, std::uint32_t ms) {
  server_ = Server::running;
  if (format_known_ || format_refused_) {
    if (format_known_) {
      std::copy(format_.begin(), format_.end(), server_init_.begin() + pixel_format_offset);
    }
    out.insert(out.end(), server_init_.begin(), server_init_.end());
    server_init_.clear();
    return;
  }
  // What came before it in this read is written now, at its own time.
  write(out, ms);
  out.clear();
  holding_ = true;
  // Taken before the move below, after which the vector's size can no longer be relied on.
  held_size_ = server_init_.size();
  held_.push_back({std::move(server_init_), ms});
  server_init_.clear();
}

void SessionRecorder::take_server_byte(std::uint8_t b, std::vector<std::uint8_t>& out,
                                       std::uint32_t ms) {
  // Counts the bytes of the current phase and goes back to 0 when a counted phase ends. ServerInit
  // is measured by its own buffer instead.
  ++server_count_;
  switch (server_) {
    case Server::version:
      if (server_count_ < version_size) return;
      out.insert(out.end(), spoken_version.begin(), spoken_version.end());
      server_ = Server::security;
      server_count_ = 0;
      return;
    case Server::security:
      security_type_ = security_type_ << 8 | b;
      if (server_count_ < security_type_size) return;
      server_count_ = 0;
      if (security_type_ == security_none || security_type_ == security_vnc) {
        out.insert(out.end(), no_authentication.begin(), no_authentication.end());
        server_ = security_type_ == security_vnc ? Server::challenge : Server::server_init;
      } else {
        // A refusal and its reason, as the server said them.
        for (int shift = 24; shift >= 0; shift -= 8)
          out.push_back(static_cast<std::uint8_t>(security_type_ >> shift));
        server_ = Server::running;
      }
      return;
    case Server::challenge:
      if (server_count_ < challenge_size) return;
      server_ = Server::result;
      server_count_ = 0;
      return;
    case Server::result:
      result_ = result_ << 8 | b;
      if (server_count_ < security_result_size) return;
      server_count_ = 0;
      // A refused password ends the session; nothing of it is worth playing.
      server_ = result_ == 0 ? Server::server_init : Server::running;
      return;
    case Server::server_init: {
      server_init_.push_back(b);
      if (server_init_.size() < server_init_fixed_size) return;
      // The last four of the 24 fixed bytes give the name's length, high byte first: 0, 0, 0, 5
      // makes ServerInit complete at 29 bytes.
      const std::uint64_t name_length = static_cast<std::uint64_t>(server_init_[20]) << 24 |
                                        server_init_[21] << 16 | server_init_[22] << 8 |
                                        server_init_[23];
      // A name too long to hold leaves the server's format: it flows on as received.
      if (name_length > hold_limit - server_init_fixed_size) format_refused_ = true;
      // A refused format, which sent() may also have set, ends this phase without waiting for the
      // name; its remaining bytes then pass through as running data.
      if (format_refused_ || server_init_.size() == server_init_fixed_size + name_length) {
        server_init_complete(out, ms);
      }
      return;
    }
    case Server::running:
      out.push_back(b);
      return;
  }
}

void SessionRecorder::received(std::uint16_t handle, std::span<const std::uint8_t> bytes) {
  if (handle != handle_ || ended_ || !writer_.good()) return;
  const std::uint32_t ms = ms_now();
  std::vector<std::uint8_t> out;
  std::size_t i = 0;
  // Only the handshake goes byte by byte; what follows it in the same read is copied in bulk
  // below.
  while (i < bytes.size() && server_ != Server::running)
    take_server_byte(bytes[i++], out, ms);
  const auto rest = bytes.subspan(i);
  if (holding_) {
    // Reads within the same millisecond share an entry and others start a new one, so each keeps
    // its time. Nothing is left in out here, because starting to hold has already written it.
    if (held_.back().ms != ms) held_.push_back({{}, ms});
    held_.back().bytes.insert(held_.back().bytes.end(), rest.begin(), rest.end());
    held_size_ += rest.size();
    // This bounds the memory held when the client stays silent. The data goes out in the server's
    // format, and a SetPixelFormat arriving later no longer alters the recording.
    if (held_size_ > hold_limit) release(false);
    return;
  }
  out.insert(out.end(), rest.begin(), rest.end());
  write(out, ms);
}

void SessionRecorder::take_client_byte(std::uint8_t b) {
  ++client_count_;
  switch (client_) {
    case Client::version:
      if (client_count_ < version_size) return;
      client_count_ = 0;
      client_ = Client::after_version;
      return;
    case Client::after_version:
      return;
    case Client::response:
      if (client_count_ < challenge_size) return;
      client_count_ = 0;
      client_ = Client::client_init;
      return;
    case Client::client_init:
      client_count_ = 0;
      client_ = Client::first_message;
      return;
    case Client::first_message:
      // Only the message's first byte is its type, hence the test for empty; later bytes may hold
      // any value.
      if (client_message_.empty() && b != set_pixel_format_type) {
        format_refused_ = true;
        client_ = Client::done;
        if (holding_) release(false);
        return;
      }
      client_message_.push_back(b);
      if (client_message_.size() < set_pixel_format_size) return;
      std::copy_n(client_message_.begin() + pixel_format_offset, pixel_format_size,
                  format_.begin());
      format_known_ = true;
      client_ = Client::done;
      if (holding_) release(true);
      return;
    case Client::done:
      return;
  }
}

void SessionRecorder::sent(std::uint16_t handle, std::span<const std::uint8_t> bytes) {
  if (handle != handle_ || ended_) return;
  for (const std::uint8_t b : bytes) {
    // After the first message is settled, the client's bytes no longer matter and the rest of the
    // write is skipped.
    if (client_ == Client::done) return;
    // The server has said its security type by the time the viewer answers
    // it: a password's response stands between the version and ClientInit.
    if (client_ == Client::after_version) {
      client_ = security_type_ == security_vnc ? Client::response : Client::client_init;
    }
    take_client_byte(b);
  }
}

void SessionRecorder::release(bool with_viewer_format) {
  if (with_viewer_format && !held_.empty()) {
    std::copy(format_.begin(), format_.end(), held_.front().bytes.begin() + pixel_format_offset);
  }
  for (const Held& h : held_)
    write(h.bytes, h.ms);
  held_.clear();
  held_size_ = 0;
  holding_ = false;
}

void SessionRecorder::finish() {
  if (handle_ == 0 || ended_) return;
  // Still holding here means that no whole SetPixelFormat arrived, so the held data keeps the
  // server's format.
  if (holding_) release(format_known_);
  // A ServerInit cut short by the end is written as far as it came. Setting ended_ below makes a
  // second finish() do nothing.
  if (!server_init_.empty()) write(server_init_, ms_now());
  server_init_.clear();
  ended_ = true;
}

void SessionRecorder::closed(std::uint16_t handle) {
  if (handle == handle_) finish();
}

}  // namespace kestrel::resident
