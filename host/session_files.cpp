/*
 * Opens the recording and playback files and keeps their descriptors, sinks and sources for the
 * whole run. record_to and play_from come first, each independent of the other; attach then joins
 * whichever was opened to the driver, and finish reports on both once the program is over.
 * Playback links share one source and one progress record, which finish reads for a fault.
 */
#include "host/session_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace kestrel::host {

namespace {

std::string reason(int errno_value) {
  return std::strerror(errno_value);
}

}  // namespace

SessionFiles::~SessionFiles() {
  if (record_fd_ >= 0) ::close(record_fd_);
  if (play_fd_ >= 0) ::close(play_fd_);
}

bool SessionFiles::record_to(const std::string& path, std::string& note) {
  // What a desktop showed may be private: the file is its owner's alone.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    note = "kestrel: cannot create the session file " + path + ": " + reason(errno);
    return false;
  }
  // From here the destructor closes the descriptor, also when start fails below.
  record_fd_ = fd;
  record_path_ = path;
  record_sink_ = std::make_unique<resident::fbs::FdSink>(fd);
  recorder_ = std::make_unique<resident::SessionRecorder>(*record_sink_);
  if (!recorder_->start()) {
    note = "kestrel: cannot write the session file " + path + ": " + reason(errno);
    return false;
  }
  return true;
}

bool SessionFiles::play_from(const std::string& path, std::string& note) {
  // Not blocking: a FIFO must not hold the start for ever; only a regular
  // file, read by its offsets, is played.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    note = "kestrel: cannot read the session file " + path + ": " + reason(errno);
    return false;
  }
  struct stat st {};
  // The member does not hold the descriptor yet, so this path closes it itself and playing() stays
  // false.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    note = "kestrel: the session file " + path + " is not a regular file.";
    return false;
  }
  play_fd_ = fd;
  play_path_ = path;
  play_source_ =
      std::make_unique<resident::fbs::FdSource>(fd, static_cast<std::uint64_t>(st.st_size));
  resident::fbs::Reader reader(*play_source_);
  if (!reader.open()) {
    note = "kestrel: " + reader.fault_line(path);
    return false;
  }
  return true;
}

// The driver gets a bare recorder pointer and a callback holding this, so this object must outlive
// their use.
void SessionFiles::attach(resident::ResidentDriver& driver) {
  if (recorder_) driver.set_tap(recorder_.get());
  if (play_source_) {
    driver.stand_in_for_active_opens([this](const resident::Address& a, std::uint16_t port) {
      return std::make_unique<resident::PlaybackLink>(*play_source_, play_path_, progress_, a,
                                                      port);
    });
  }
}

bool SessionFiles::finish(std::string& note) {
  note.clear();
  if (recorder_) {
    // Finished before good() is asked, so that a failure in writing the held bytes counts too.
    recorder_->finish();
    if (!recorder_->good()) {
      note = "kestrel: the session file " + record_path_ +
             " could not be written to the end: the recording stops early.";
    }
  }
  // A playback fault replaces a recording note and alone makes the result true; a recording cut
  // short leaves its note but returns false.
  if (play_source_ && progress_.fault != resident::fbs::Fault::none) {
    note = "kestrel: " + progress_.fault_line;
    return true;
  }
  return false;
}

}  // namespace kestrel::host
