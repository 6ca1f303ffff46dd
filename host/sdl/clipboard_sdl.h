// The window module's share of the host's clipboard: the display's CLIPBOARD
// selection through SDL2, and on X11 the owner changes the XFIXES extension
// reports, so that a copy in any other program is seen as it happens rather
// than by reading the whole selection again and again.
#pragma once

#include <SDL.h>

#include <chrono>
#include <cstddef>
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
  // Whether another program copied a text since the last call and it has
  // arrived (with XFIXES the selection is read in the background, as its
  // owner answers; one that never does is given up without a word).
  bool copied();
  // The text of that copy, UTF-8, and its length in size; the text is empty
  // when it held none, or only its length is known as it was too long to keep.
  std::string text(std::size_t& size);
  // Makes text what the clipboard holds; SDL answers for it from now on.
  void set(const std::string& utf8);

 private:
  void start();
#if defined(SDL_VIDEO_DRIVER_X11) && defined(KESTREL_HAVE_XFIXES)
  void ask(unsigned long target, unsigned long time);
  void selection_arrived(unsigned long property, unsigned long time);
  void chunk_arrived();
  void arrived();
#endif

  SDL_Window* window_ = nullptr;
  bool started_ = false;
  bool copied_ = false;
  bool xfixes_ = false;
  int xfixes_event_base_ = 0;
  void* x_display_ = nullptr;    // SDL's connection to the X server, on X11
  unsigned long own_owner_ = 0;  // the X window SDL holds the selection with, once it has

  // A read of another program's selection, with XFIXES: asked for with a
  // window of our own (never SDL's, which would take the selection away
  // from its owner when it is slow to answer), picked up from the events.
  enum class Fetch { idle, asked, incremental };
  Fetch fetch_ = Fetch::idle;
  unsigned long requestor_ = 0;  // the unmapped window the text is put on
  unsigned long property_ = 0;   // its property that holds it
  unsigned reads_cut_ = 0;       // reads a newer copy cut short, each left its property
  unsigned long target_ = 0;     // UTF8_STRING, or STRING when the owner has no UTF-8
  unsigned long asked_time_ = 0;
  std::chrono::steady_clock::time_point deadline_;
  std::string fetched_;
  std::size_t fetched_size_ = 0;
  std::string text_;  // the last text that arrived, until text() hands it out
  std::size_t size_ = 0;
};

}  // namespace kestrel::host
