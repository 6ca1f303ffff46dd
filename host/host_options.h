// What the host platform is started with: the command line's part (the
// command tail and the answers to the first prompts), the environment's part
// (the video choice and the snapshot's path), the descriptors it uses, and
// what tests put in place of the system (the clock).
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "host/command_tail.h"
#include "platform/types.h"

namespace kestrel::host {

enum class VideoChoice {
  automatic,  // a window when one can be opened, else headless
  window,
  headless,
};

struct HostOptions {
  Bytes command_tail;
  // Answers to the first prompts, given on the command line; each is shown
  // after its prompt as if typed, and standard input is not read for it.
  std::deque<PromptAnswer> prompt_answers;
  VideoChoice video = VideoChoice::automatic;
  std::string snapshot_path;  // empty: no snapshot
  // The snapshot is of the first complete picture or none ("/SNAPSHOT" with
  // a server): written only once the program has said that picture is in.
  bool snapshot_of_whole_picture_only = false;
  int input_fd = 0;
  int output_fd = 1;
  int error_fd = 2;
  // The first 8 bytes of a password file (KESTREL_PASSWD_FILE) as it holds
  // them: a password given to the server without a prompt.
  std::optional<std::array<std::uint8_t, 8>> password_file;
  // The desktop name for the window's title, asked for when the window
  // opens; the bytes are shown as the PC's glyphs.
  std::function<Bytes()> desktop_name;
  // Where the emulated driver's passive opens listen (KESTREL_LISTEN_ADDRESS):
  // every IPv4 address unless the environment names one.
  std::array<std::uint8_t, 4> listen_address{0, 0, 0, 0};
  // Whether a played session file has no more to give (see Keyboard); empty
  // when none is played.
  std::function<bool()> data_ended;
  // The time of day the clock reads, as the real-time clock gives it; empty:
  // the system's own. Tests set the hour they need.
  std::function<timespec()> wall_clock;
};

// KESTREL_VIDEO (window, headless; anything else or unset: automatic) and
// KESTREL_SNAPSHOT; a note for the user in note when a value is not understood.
HostOptions options_from_environment(std::string& note);

// KESTREL_LISTEN_ADDRESS as four bytes in dotted order, 0.0.0.0 when it is
// unset or empty; none, with a line for the user in note, when it is no
// dotted-quad IPv4 address.
std::optional<std::array<std::uint8_t, 4>> listen_address_from_environment(std::string& note);

}  // namespace kestrel::host
