// The window module's share of the host's clipboard: the display's CLIPBOARD
// selection through SDL2, and on X11 the owner changes the XFIXES extension
// reports, so that a copy in any other program is seen as it happens rather
// than by reading the whole selection again and again.
#pragma once

#include <SDL.h>

#include <string>

namespace kestrel::host {

class SdlClipboard {
 public:
  // The window, once open. Only the first use of the clipboard asks to hear
  // of every new owner of the selection (X11 with XFIXES; elsewhere SDL's
  // own clipboard event counts), so a window whose program never shares its
  // clipboard takes no part in it at all.
  void attach(SDL_Window* window) { window_ = window; }
  // An event from the window's queue; true when it was the clipboard's.
  bool event(const SDL_Event& event);
  // Whether another program took the clipboard since the last call.
  bool copied();
  // What the clipboard holds now, UTF-8; empty when it holds no text.
  std::string text() const;
  // Makes text what the clipboard holds; SDL answers for it from now on.
  void set(const std::string& utf8);

 private:
  void start();

  SDL_Window* window_ = nullptr;
  bool started_ = false;
  bool copied_ = false;
  bool xfixes_ = false;
  int xfixes_event_base_ = 0;
  void* x_display_ = nullptr;    // SDL's connection to the X server, on X11
  unsigned long own_owner_ = 0;  // the X window SDL holds the selection with, once it has
};

}  // namespace kestrel::host
