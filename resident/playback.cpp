/*
 * Plays a session file back as a link whose data arrives at the recorded times. The reader
 * supplies one block at a time; its bytes count as waiting once the block's time, measured from
 * construction, has come, and receive() hands them out and loads the next block. A timer
 * descriptor lets the host's wait end when the next block falls due. Progress and faults are
 * written to a record the caller owns, which must outlive the link, as must the byte source.
 */
#include "resident/playback.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>

#include "platform/tcp_driver.h"

namespace kestrel::resident {

namespace error = tcp_driver::error;
namespace state = tcp_driver::state;

PlaybackLink::PlaybackLink(fbs::ByteSource& source, std::string name, PlaybackProgress& progress,
                           const Address& peer, std::uint16_t peer_port)
    : reader_(source),
      name_(std::move(name)),
      progress_(progress),
      start_(Clock::now()),
      peer_(peer),
      peer_port_(peer_port) {
  timer_fd_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  // Clears what an earlier playback may have left in the caller's record.
  progress_ = PlaybackProgress{};
  progress_.started = true;
  if (!reader_.open()) {
    progress_.ended = true;
    progress_.fault = reader_.fault();
    progress_.fault_line = reader_.fault_line(name_);
    return;
  }
  load_next();
}

PlaybackLink::~PlaybackLink() {
  if (timer_fd_ >= 0) ::close(timer_fd_);
}

// delivered_ counts within the current block, so it starts again at 0 with each one. The reader
// ends at a length of 0, so a loaded block has at least one byte.
void PlaybackLink::load_next() {
  delivered_ = 0;
  have_block_ = reader_.next(block_);
  if (have_block_) return;
  progress_.ended = true;
  progress_.fault = reader_.fault();
  if (progress_.fault != fbs::Fault::none) progress_.fault_line = reader_.fault_line(name_);
}

Clock::time_point PlaybackLink::due_time() const {
  return start_ + std::chrono::milliseconds(block_.ms);
}

// A block becomes available all at once when its time comes; until then it counts as 0 bytes, as
// does having no block.
std::size_t PlaybackLink::due_bytes() const {
  if (!have_block_ || Clock::now() < due_time()) return 0;
  return block_.length - delivered_;
}

std::uint8_t PlaybackLink::state(std::uint16_t) {
  // Open for as long as the program keeps it: after the last block the
  // link is only quiet.
  return state::established;
}

std::uint8_t PlaybackLink::error() const {
  return error::none;
}

std::uint8_t PlaybackLink::open_failure() const {
  return tcp_driver::open_failure::none;
}

std::uint16_t PlaybackLink::waiting() const {
  // Without the cap, a block of 65536 bytes would be cut to 0 by the cast and look like nothing
  // waiting.
  return static_cast<std::uint16_t>(std::min<std::size_t>(due_bytes(), 0xFFFF));
}

std::size_t PlaybackLink::receive(std::span<std::uint8_t> into, std::uint8_t& code) {
  code = error::none;
  std::size_t total = 0;
  // Blocks whose time has come follow one another within one read.
  while (total < into.size()) {
    const std::size_t due = due_bytes();
    // Either the next block lies in the future or there is none; what was gathered so far is
    // returned.
    if (due == 0) break;
    const std::size_t want = std::min(due, into.size() - total);
    const std::size_t got = reader_.read_data(block_, delivered_, into.subspan(total, want));
    total += got;
    delivered_ += static_cast<std::uint32_t>(got);
    if (got < want) {
      // The file changed under the player: what it no longer holds ends the data.
      have_block_ = false;
      progress_.ended = true;
      progress_.fault = fbs::Fault::cut_short;
      progress_.fault_line = name_ + " could not be read to the end of a block.";
      break;
    }
    // Loading here lets the loop run on into the next block if that is due as well.
    if (delivered_ == block_.length) load_next();
  }
  return total;
}

// Discards what the program writes and reports success, as a recording has no one to answer.
std::uint8_t PlaybackLink::send(std::span<const std::uint8_t>) {
  return error::none;
}

void PlaybackLink::append_poll_fd(std::vector<pollfd>& fds) const {
  // The timer is needed only for a block still to come, not for one already due or after the end.
  if (!have_block_ || timer_fd_ < 0 || due_bytes() > 0) return;
  // The timer is set to an absolute time, so arming it again on each wait causes no drift. This
  // relies on Clock counting from the same origin as CLOCK_MONOTONIC.
  const auto since_epoch = due_time().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch);
  const auto nanoseconds =
      std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - seconds);
  itimerspec when{};
  when.it_value.tv_sec = static_cast<time_t>(seconds.count());
  when.it_value.tv_nsec = static_cast<long>(nanoseconds.count());
  // A time already past would disarm the timer; the block is then due anyway.
  if (when.it_value.tv_sec == 0 && when.it_value.tv_nsec == 0) when.it_value.tv_nsec = 1;
  ::timerfd_settime(timer_fd_, TFD_TIMER_ABSTIME, &when, nullptr);
  // No read of the timer is needed after it fires, because setting it again clears the old expiry.
  fds.push_back({timer_fd_, POLLIN, 0});
}

}  // namespace kestrel::resident
