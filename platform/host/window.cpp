/*
 * Checks the environment for a display and opens the window. With KESTREL_HAVE_SDL, open_window
 * loads a separate module at run time and calls its entry point; without it, the same functions
 * report that no window support is built in. A failed load comes back as a null pointer with the
 * reason in error.
 */
#include "platform/host/window.h"

#include <cstdlib>
#include <initializer_list>

#ifdef KESTREL_HAVE_SDL
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace kestrel::host {

bool display_reachable() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    // A variable set to an empty string counts as unset.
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

std::unique_ptr<Window> open_window(const std::string& title, std::string& error) {
  // The module lies beside the executable.
  std::string path = KESTREL_WINDOW_MODULE;
  char exe[4096];
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  // readlink adds no terminating NUL, so its count sets the length. If it fails, path stays
  // KESTREL_WINDOW_MODULE alone.
  if (n > 0) {
    const std::string self(exe, static_cast<std::size_t>(n));
    path = self.substr(0, self.rfind('/') + 1) + KESTREL_WINDOW_MODULE;
  }
  // RTLD_NOW makes unresolved functions fail here, where error can report them, not in a later
  // call.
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
