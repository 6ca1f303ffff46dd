// The one program object: every subsystem's module state, gathered, over the
// platform it runs on. Each procedure of the core receives it; there are no
// globals, so every test builds a fresh program over a fake platform.
//
// Every layer of the core may include this: it pulls in only the platform
// contract and the state structs beside it, never a layer above.
#pragma once

#include "platform/fault.h"
#include "platform/platform.h"
#include "program/clipboard_state.h"
#include "program/display_state.h"
#include "program/driver_state.h"
#include "program/keyboard_state.h"
#include "program/session_state.h"
#include "program/switches.h"

#ifndef KESTREL_DEFAULT_SERVER_ADDRESS
#define KESTREL_DEFAULT_SERVER_ADDRESS "127.0.0.1"
#endif

namespace kestrel {

struct Program;

struct Settings {
  Bytes default_server_address = KESTREL_DEFAULT_SERVER_ADDRESS;
  // Those with a value come set by whoever starts the program; the others
  // are read from the command tail as the program starts (read_settings).
  Switches switches;
  // The server named where the program was started (on the command line),
  // for a start that asks nothing ("/SNAPSHOT"): empty host, none named.
  Bytes named_host;
  std::int16_t named_port = 0;
};

// What the stream layer calls upward while it waits for bytes and between the
// rows of a rectangle, installed by the session when the program starts
// (install_session_hooks). A hook that is not installed does nothing.
struct ProgramHooks {
  // The keyboard's turn: capture a keystroke and send what waits, then the
  // pointer's ("/MOUSE"). May end the program (Alt+Esc).
  void (*keyboard_turn)(Program&) = nullptr;
  // The user's turn before each row of pixels a decoder draws: capture a
  // keystroke, send the queued ones if there are any, then the pointer's
  // turn. May end the program (Alt+Esc).
  void (*row_turn)(Program&) = nullptr;
  // The server has gone: the program's normal end. Never returns.
  void (*connection_closed)(Program&) = nullptr;
  // The first complete picture of the view is in (display/picture_coverage.h).
  // May end the program.
  void (*picture_complete)(Program&) = nullptr;
};

struct Program {
  explicit Program(Platform& platform_in, Settings settings_in = {})
      : platform(platform_in), settings(std::move(settings_in)) {}
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  Platform& platform;
  Settings settings;
  ProgramHooks hooks;
  DriverState driver;
  SessionState session;
  DisplayState display;
  KeyboardState keyboard;
  ClipboardState clipboard;
  FaultGuard guard{platform, keyboard.skip_faults};
};

}  // namespace kestrel
