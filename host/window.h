// The screen shown in a window on the host's display. Only the window module
// (sdl/window_sdl.cpp, loaded by window.cpp when a window opens) knows the
// toolkit, SDL2; the rest of the host sees this interface.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "host/changed_area.h"
#include "host/key_codes.h"
#include "platform/pointer_shape.h"
#include "platform/screen_model.h"
#include "platform/types.h"

namespace kestrel::host {

// Where the window sends what its pointer does, in 640 x 480 screen pixels
// whatever the window's scale (a place beside the picture is held at its edge).
class PointerSink {
 public:
  virtual ~PointerSink() = default;
  virtual void pointer_moved(int x, int y) = 0;
  // button: 0 left, 1 right, 2 middle.
  virtual void pointer_button(int button, bool down, int x, int y) = 0;
  // Steps of the wheel, positive towards the user.
  virtual void pointer_wheel(int steps) = 0;
  // Steps of the horizontal wheel, positive to the right.
  virtual void pointer_horizontal_wheel(int steps) = 0;
};

class Window {
 public:
  virtual ~Window() = default;
  // Shows the screen through its palette, scaled by a whole factor. Only the
  // boxes changed have been drawn since the last present, and only they are
  // shown anew; the window redraws the rest too when it needs to (the palette
  // changed, it was uncovered or resized).
  virtual void present(const ScreenModel& screen, std::span<const ScreenBox> changed) = 0;
  // Handles what the window has to say: keystrokes, as the PC codes of the
  // keys with the BIOS keyboard flags of the moment, are appended to keys;
  // closing the window appends Alt+Esc.
  virtual void pump(std::deque<Keystroke>& keys) = 0;
  // The BIOS keyboard flags as the window's keyboard stands now.
  virtual std::uint8_t keyboard_flags() const = 0;
  // Full screen, the picture scaled to fit with its aspect kept, or the
  // window as it was before.
  virtual void set_full_screen(bool on) = 0;
  // From now on Alt+Enter toggles full screen in pump instead of being a key.
  virtual void set_alt_enter_toggles(bool on) = 0;
  // From now on pump hands what the pointer does to sink (nullptr: to nobody).
  virtual void set_pointer_sink(PointerSink* sink) = 0;
  // The window was uncovered or resized and needs the picture again.
  virtual bool needs_present() const = 0;
  // The display's clipboard (its CLIPBOARD selection), in UTF-8. set_clipboard
  // makes text what it holds, the window answering for it; clipboard_copied
  // says, once, that another program copied something since the last call
  // and its text has arrived (pump hears of it, without waiting on the
  // program that copied); clipboard_text is that text and its length, the
  // text empty when only its length is known (too long to keep).
  virtual void set_clipboard(const std::string& utf8) = 0;
  virtual bool clipboard_copied() = 0;
  virtual std::string clipboard_text(std::size_t& size) = 0;
  // A descriptor that becomes readable when the window has something to say
  // (the X server's connection), or -1 when there is none to wait on: then
  // the window has to be pumped every few milliseconds instead.
  virtual int poll_fd() const = 0;
  // The pointer over the window takes the shape: its colour indexes through
  // the screen's palette, each pixel as large as the picture's; a shape of no
  // size hides the pointer. Until the first call the host's own pointer shows.
  virtual void set_pointer_shape(const PointerShape& shape) = 0;
};

// Whether this build can open windows at all.
bool windows_built_in();
// Whether a display seems to be there to open one on.
bool display_reachable();
// Where the window module is looked for, in order, for the executable at
// this path: beside it (the build tree), then in the private folder of an
// installation (bin/kestrel finds lib/kestrel/).
std::vector<std::string> window_module_paths(const std::string& executable);
// A 640 x 480 window scaled to fit the display, titled with UTF-8 text.
// Empty, with the reason in error, when none can be opened; an X display
// that does not answer within a few seconds is not opened at all.
std::unique_ptr<Window> open_window(const std::string& title, std::string& error);

}  // namespace kestrel::host
