// The files a session is recorded to ("/RECORD=FILE") or played from
// ("/PLAY=FILE"): opened before the program starts, so that a file that
// cannot be used ends the start with one line before any connection; then
// joined to the emulated TCP/IP driver, the recorder as a tap on it and the
// player standing in for its active opens.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "resident/fbs_file.h"
#include "resident/playback.h"
#include "resident/resident_driver.h"
#include "resident/session_recorder.h"

namespace kestrel::host {

class SessionFiles {
 public:
  SessionFiles() = default;
  ~SessionFiles();
  SessionFiles(const SessionFiles&) = delete;
  SessionFiles& operator=(const SessionFiles&) = delete;

  // Creates (or empties) the file and writes its header; false with one
  // line in note when it cannot.
  bool record_to(const std::string& path, std::string& note);
  // Opens the file and checks that it is FBS 1.x; false with one line in
  // note when it is not, or cannot be read.
  bool play_from(const std::string& path, std::string& note);
  // The recorder and the player, as opened, on the driver.
  void attach(resident::ResidentDriver& driver);

  bool playing() const { return play_fd_ >= 0; }
  // Every byte of the played file's data has been read by the program.
  bool played_to_the_end() const { return progress_.ended; }

  // After the program: the recording's held bytes written. A line to say
  // in note (empty: none); true when the run failed for it (a played file
  // with a fault in it).
  bool finish(std::string& note);

 private:
  int record_fd_ = -1;
  std::string record_path_;
  std::unique_ptr<resident::fbs::FdSink> record_sink_;
  std::unique_ptr<resident::SessionRecorder> recorder_;

  int play_fd_ = -1;
  std::string play_path_;
  std::unique_ptr<resident::fbs::FdSource> play_source_;
  resident::PlaybackProgress progress_;
};

}  // namespace kestrel::host
