#include "host/host_options.h"

#include <cstdlib>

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
      note = "kestrel: KESTREL_VIDEO=" + v + " is not window or headless; choosing by itself";
    }
  }
  if (const char* path = std::getenv("KESTREL_SNAPSHOT"); path && *path) {
    options.snapshot_path = path;
  }
  return options;
}

}  // namespace kestrel::host
