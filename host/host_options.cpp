/*
 * Reads host settings from environment variables, treating an empty value like an unset one. Both
 * functions clear the caller's note first, so a note must be shown before the same string is
 * passed to the other.
 */
#include "host/host_options.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdlib>
#include <cstring>

namespace kestrel::host {

HostOptions options_from_environment(std::string& note) {
  HostOptions options;
  note.clear();
  if (const char* video = std::getenv("KESTREL_VIDEO"); video && *video) {
    const std::string v = video;
    if (v == "window") {
      options.video = VideoChoice::window;
    } else if (v == "headless") {
      options.video = VideoChoice::headless;
    } else if (v != "auto") {
      // The video choice keeps its automatic default here; "auto" gets the same result without a
      // note.
      note = "kestrel: KESTREL_VIDEO=" + v + " is not window or headless; choosing by itself";
    }
  }
  if (const char* path = std::getenv("KESTREL_SNAPSHOT"); path && *path) {
    options.snapshot_path = path;
  }
  return options;
}

std::optional<std::array<std::uint8_t, 4>> listen_address_from_environment(std::string& note) {
  note.clear();
  std::array<std::uint8_t, 4> address{0, 0, 0, 0};
  const char* text = std::getenv("KESTREL_LISTEN_ADDRESS");
  if (!text || !*text) return address;
  in_addr in{};
  if (::inet_pton(AF_INET, text, &in) != 1) {
    note = std::string("kestrel: KESTREL_LISTEN_ADDRESS=") + text +
           " is no dotted-quad IPv4 address (as 127.0.0.1)";
    return std::nullopt;
  }
  std::memcpy(address.data(), &in.s_addr, 4);  // network order: dotted order
  return address;
}

}  // namespace kestrel::host
