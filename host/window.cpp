#include "host/window.h"

#include <cstdlib>
#include <filesystem>
#include <initializer_list>

#ifdef KESTREL_HAVE_SDL
#include <dlfcn.h>
#include <unistd.h>

#include <chrono>

#include "host/x_display_probe.h"
#endif

#ifndef KESTREL_WINDOW_MODULE
#define KESTREL_WINDOW_MODULE "kestrel_window_sdl.so"
#endif
#ifndef KESTREL_WINDOW_MODULE_DIR
#define KESTREL_WINDOW_MODULE_DIR "lib/kestrel"
#endif

namespace kestrel::host {

std::vector<std::string> window_module_paths(const std::string& executable) {
  const std::filesystem::path folder = std::filesystem::path(executable).parent_path();
  return {(folder / KESTREL_WINDOW_MODULE).string(),
          (folder.parent_path() / KESTREL_WINDOW_MODULE_DIR / KESTREL_WINDOW_MODULE).string()};
}

bool display_reachable() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

#ifndef KESTREL_HAVE_SDL

bool windows_built_in() {
  return false;
}

std::unique_ptr<Window> open_window(const std::string&, std::string& error) {
  error = "this kestrel was built without SDL2";
  return nullptr;
}

#else

bool windows_built_in() {
  return true;
}

namespace {

constexpr auto x_answer_within = std::chrono::seconds(3);

// An X server that takes the connection and never replies (stopped, or hung)
// would hold SDL's open for ever, with the terminal in key mode and Ctrl+C
// only a key: such a display is found out in bounded time before SDL sees
// it. One that is not there at all is left to SDL, which says why.
bool x_display_answers(std::string& error) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return true;
  if (const char* drivers = std::getenv("SDL_VIDEODRIVER");
      drivers && *drivers && std::string(drivers).find("x11") == std::string::npos) {
    return true;  // SDL is told to use another display
  }
  const auto address = parse_x_display(display);
  if (!address || probe_x_display(*address, x_answer_within) != XProbe::no_answer) return true;
  error = "DISPLAY=" + std::string(display) + " does not answer within " +
          std::to_string(x_answer_within.count()) + " seconds";
  return false;
}

}  // namespace

std::unique_ptr<Window> open_window(const std::string& title, std::string& error) {
  if (!x_display_answers(error)) return nullptr;
  char exe[4096];
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  const std::vector<std::string> paths =
      window_module_paths(n > 0 ? std::string(exe, static_cast<std::size_t>(n)) : "");
  std::string path;
  for (const std::string& candidate : paths) {
    if (::access(candidate.c_str(), F_OK) == 0) {
      path = candidate;
      break;
    }
  }
  if (path.empty()) {
    error = "no window module: neither " + paths[0] + " nor " + paths[1] + " is there";
    return nullptr;
  }
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    const char* why = ::dlerror();
    error = "cannot load the window module " + path + (why ? std::string(": ") + why : "");
    return nullptr;
  }
  using Open = Window* (*)(const std::string*, std::string*);
  auto open = reinterpret_cast<Open>(::dlsym(module, "kestrel_open_sdl_window"));
  if (!open) {
    error = "the window module " + path + " has no entry";
    return nullptr;
  }
  // The module stays loaded for the rest of the run: the window's code lives there.
  return std::unique_ptr<Window>(open(&title, &error));
}

#endif

}  // namespace kestrel::host
