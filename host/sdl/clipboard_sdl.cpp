#include "host/sdl/clipboard_sdl.h"

#include <SDL_syswm.h>

#ifdef SDL_VIDEO_DRIVER_X11
#ifdef KESTREL_HAVE_XFIXES
#include <X11/extensions/Xfixes.h>
#endif
#endif

namespace kestrel::host {

namespace {

#if defined(SDL_VIDEO_DRIVER_X11) && defined(KESTREL_HAVE_XFIXES)
Display* x_display_of(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
    return nullptr;
  }
  return info.info.x11.display;
}
#endif

}  // namespace

void SdlClipboard::start() {
  if (started_ || window_ == nullptr) return;
  started_ = true;
#if defined(SDL_VIDEO_DRIVER_X11) && defined(KESTREL_HAVE_XFIXES)
  Display* x_display = x_display_of(window_);
  x_display_ = x_display;
  int error_base = 0;
  if (x_display && XFixesQueryExtension(x_display, &xfixes_event_base_, &error_base)) {
    const Atom clipboard = XInternAtom(x_display, "CLIPBOARD", False);
    XFixesSelectSelectionInput(x_display, DefaultRootWindow(x_display), clipboard,
                               XFixesSetSelectionOwnerNotifyMask);
    XFlush(x_display);
    // The X events reach the program only as SDL's window-system events.
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    xfixes_ = true;
  }
#endif
}

bool SdlClipboard::event(const SDL_Event& event) {
  if (!started_) return false;
  if (event.type == SDL_CLIPBOARDUPDATE) {
    // With XFIXES this only repeats what it said (SDL sends it when another
    // program takes the selection from SDL).
    if (!xfixes_) copied_ = true;
    return true;
  }
#if defined(SDL_VIDEO_DRIVER_X11) && defined(KESTREL_HAVE_XFIXES)
  if (event.type == SDL_SYSWMEVENT && xfixes_ && event.syswm.msg->subsystem == SDL_SYSWM_X11) {
    const XEvent& x = event.syswm.msg->msg.x11.event;
    if (x.type != xfixes_event_base_ + XFixesSelectionNotify) return false;
    const auto& notify = reinterpret_cast<const XFixesSelectionNotifyEvent&>(x);
    if (notify.owner != None && notify.owner != own_owner_) copied_ = true;
    return true;
  }
#endif
  return false;
}

bool SdlClipboard::copied() {
  start();
  const bool was = copied_;
  copied_ = false;
  return was;
}

std::string SdlClipboard::text() const {
  char* text = SDL_GetClipboardText();
  if (!text) return {};
  std::string out(text);
  SDL_free(text);
  return out;
}

void SdlClipboard::set(const std::string& utf8) {
  start();
  SDL_SetClipboardText(utf8.c_str());
#if defined(SDL_VIDEO_DRIVER_X11) && defined(KESTREL_HAVE_XFIXES)
  // SDL holds the selection with a window of its own; its owner change is
  // no copy by another program.
  if (auto* x_display = static_cast<Display*>(x_display_)) {
    own_owner_ = XGetSelectionOwner(x_display, XInternAtom(x_display, "CLIPBOARD", False));
  }
#endif
}

}  // namespace kestrel::host
