// The one program object: every subsystem's module state, gathered, over the
// platform it runs on. Each procedure of the core receives it; there are no
// globals, so every test builds a fresh program over a fake platform.
#pragma once

#include "display/display_state.h"
#include "keyboard/keyboard_state.h"
#include "platform/fault.h"
#include "platform/platform.h"
#include "session/session_state.h"
#include "tcpdrv/driver_state.h"

#ifndef KESTREL_DEFAULT_SERVER_ADDRESS
#define KESTREL_DEFAULT_SERVER_ADDRESS "127.0.0.1"
#endif

namespace kestrel {

struct Settings {
  Bytes default_server_address = KESTREL_DEFAULT_SERVER_ADDRESS;
};

struct Program {
  explicit Program(Platform& platform_in, Settings settings_in = {})
      : platform(platform_in), settings(std::move(settings_in)) {}
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  Platform& platform;
  Settings settings;
  DriverState driver;
  SessionState session;
  DisplayState display;
  KeyboardState keyboard;
  FaultGuard guard{platform, keyboard.skip_faults};
};

}  // namespace kestrel
