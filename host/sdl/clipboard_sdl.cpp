#include "host/sdl/clipboard_sdl.h"

#include <SDL_syswm.h>

#include <string>
#include <utility>

#ifdef SDL_VIDEO_DRIVER_X11
#ifdef KESTREL_HAVE_XFIXES
#include <X11/Xatom.h>
#include <X11/extensions/Xfixes.h>
#endif
#endif

namespace kestrel::host {

namespace {

#if defined(SDL_VIDEO_DRIVER_X11) && defined(KESTREL_HAVE_XFIXES)
// An owner slower than this to answer, or to hand over the next part of a
// long text, has gone away or hung; the copy is let go and the selection
// stays its own.
constexpr std::chrono::seconds answer_deadline{5};
// Far above what the program sends on, so that a longer text is still
// counted (and refused by length) without holding all of it.
constexpr std::size_t kept_bytes = std::size_t{16} << 20;

Display* x_display_of(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
    return nullptr;
  }
  return info.info.x11.display;
}

Atom atom(Display* display, const char* name) {
  return XInternAtom(display, name, False);
}

// What a property held, read and then deleted (a deletion is what an owner
// sending a long text in parts waits for before the next).
struct Property {
  Atom type = None;
  int format = 0;
  std::size_t size = 0;  // in bytes, for 8-bit data
  std::string bytes;     // the data, when it is 8-bit and at most keep bytes
};

Property take_property(Display* display, Window window, Atom property, std::size_t keep) {
  Property out;
  unsigned char* data = nullptr;
  unsigned long items = 0;
  unsigned long after = 0;
  if (XGetWindowProperty(display, window, property, 0, 0, False, AnyPropertyType, &out.type,
                         &out.format, &items, &after, &data) != Success) {
    return {};
  }
  if (data) XFree(data);
  out.size = after;
  if (out.type != None && out.format == 8 && after <= keep && after > 0) {
    data = nullptr;
    Atom type = None;
    int format = 0;
    if (XGetWindowProperty(display, window, property, 0, static_cast<long>((after + 3) / 4), False,
                           AnyPropertyType, &type, &format, &items, &after, &data) == Success &&
        data) {
      out.bytes.assign(reinterpret_cast<const char*>(data), items);
      XFree(data);
    }
  }
  XDeleteProperty(display, window, property);
  return out;
}

std::string latin1_to_utf8(const std::string& latin1) {
  std::string out;
  out.reserve(latin1.size());
  for (const char c : latin1) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out += c;
    } else {
      out += static_cast<char>(0xc0 | (byte >> 6));
      out += static_cast<char>(0x80 | (byte & 0x3f));
    }
  }
  return out;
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
    const Window root = DefaultRootWindow(x_display);
    XFixesSelectSelectionInput(x_display, root, atom(x_display, "CLIPBOARD"),
                               XFixesSetSelectionOwnerNotifyMask);
    // Never mapped; it goes with SDL's connection when the window closes.
    const Window requestor = XCreateSimpleWindow(x_display, root, 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(x_display, requestor, PropertyChangeMask);
    requestor_ = requestor;
    property_ = atom(x_display, "KESTREL_CLIPBOARD");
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
    if (x.type == xfixes_event_base_ + XFixesSelectionNotify) {
      const auto& notify = reinterpret_cast<const XFixesSelectionNotifyEvent&>(x);
      if (notify.owner != None && notify.owner != own_owner_) {
        // A newer copy makes any read still going on pointless. Its owner
        // may still put a part on the property it was given (our deleting
        // the property asks it to), which the new owner's answer must not
        // be mistaken for: the new read takes a property of its own, left
        // to the old owner (one name more in the X server for each read cut
        // short; a name used again would be the old owner's again).
        auto* x_display = static_cast<Display*>(x_display_);
        if (fetch_ != Fetch::idle) {
          const std::string name = "KESTREL_CLIPBOARD_" + std::to_string(++reads_cut_);
          property_ = atom(x_display, name.c_str());
        }
        ask(atom(x_display, "UTF8_STRING"), notify.selection_timestamp);
      }
      return true;
    }
    if (x.type == SelectionNotify && x.xselection.requestor == requestor_) {
      selection_arrived(x.xselection.property, x.xselection.time);
      return true;
    }
    if (x.type == PropertyNotify && x.xproperty.window == requestor_) {
      if (x.xproperty.atom == property_ && x.xproperty.state == PropertyNewValue) chunk_arrived();
      return true;
    }
  }
#endif
  return false;
}

#if defined(SDL_VIDEO_DRIVER_X11) && defined(KESTREL_HAVE_XFIXES)
void SdlClipboard::ask(unsigned long target, unsigned long time) {
  auto* x_display = static_cast<Display*>(x_display_);
  XDeleteProperty(x_display, requestor_, property_);
  // The owner's own time of taking the selection: an answer to an earlier
  // request (from an earlier owner) carries another and is not this one's.
  XConvertSelection(x_display, atom(x_display, "CLIPBOARD"), target, property_, requestor_, time);
  XFlush(x_display);
  fetch_ = Fetch::asked;
  target_ = target;
  asked_time_ = time;
  fetched_.clear();
  fetched_size_ = 0;
  deadline_ = std::chrono::steady_clock::now() + answer_deadline;
}

void SdlClipboard::selection_arrived(unsigned long property, unsigned long time) {
  // Some owners answer with no time at all (CurrentTime) rather than the
  // request's; those are taken as answers to the latest request.
  if (fetch_ != Fetch::asked || (time != asked_time_ && time != CurrentTime)) return;
  // An owner whose read was cut short answers on the property it was given.
  if (property != None && property != property_) return;
  auto* x_display = static_cast<Display*>(x_display_);
  const Atom utf8 = atom(x_display, "UTF8_STRING");
  if (property == None) {
    // No UTF-8 from this owner: its text as Latin-1, or no text at all.
    if (target_ == utf8) {
      ask(XA_STRING, asked_time_);
    } else {
      fetch_ = Fetch::idle;
    }
    return;
  }
  Property got = take_property(x_display, requestor_, property_, kept_bytes);
  if (got.type == atom(x_display, "INCR")) {
    // A long text comes in parts, each put on the property once the last
    // is deleted (take_property just did, which asks for the first).
    fetch_ = Fetch::incremental;
    deadline_ = std::chrono::steady_clock::now() + answer_deadline;
    XFlush(x_display);
    return;
  }
  XFlush(x_display);
  fetched_ = std::move(got.bytes);
  fetched_size_ = got.format == 8 ? got.size : 0;
  arrived();
}

void SdlClipboard::chunk_arrived() {
  if (fetch_ != Fetch::incremental) return;
  auto* x_display = static_cast<Display*>(x_display_);
  const std::size_t room = fetched_size_ <= kept_bytes ? kept_bytes - fetched_size_ : 0;
  Property got = take_property(x_display, requestor_, property_, room);
  XFlush(x_display);
  if (got.size == 0) {  // an empty part ends the text
    arrived();
    return;
  }
  if (got.format == 8) {
    if (got.bytes.size() == got.size && fetched_size_ == fetched_.size()) {
      fetched_ += got.bytes;
    } else {
      fetched_.clear();  // too long to keep: only its length is counted on
    }
    fetched_size_ += got.size;
  }
  deadline_ = std::chrono::steady_clock::now() + answer_deadline;
}

void SdlClipboard::arrived() {
  fetch_ = Fetch::idle;
  const bool whole = fetched_.size() == fetched_size_;
  size_ = fetched_size_;
  text_.clear();
  if (whole) {
    text_ = target_ == XA_STRING ? latin1_to_utf8(fetched_) : std::move(fetched_);
    size_ = text_.size();
  }
  fetched_.clear();
  fetched_size_ = 0;
  copied_ = true;
}
#endif

bool SdlClipboard::copied() {
  start();
#if defined(SDL_VIDEO_DRIVER_X11) && defined(KESTREL_HAVE_XFIXES)
  // An owner that never answers keeps its selection; the copy is let go.
  if (fetch_ != Fetch::idle && std::chrono::steady_clock::now() > deadline_) {
    fetch_ = Fetch::idle;
  }
#endif
  const bool was = copied_;
  copied_ = false;
  return was;
}

std::string SdlClipboard::text(std::size_t& size) {
  if (xfixes_) {
    size = size_;
    size_ = 0;
    return std::exchange(text_, {});
  }
  char* text = SDL_GetClipboardText();
  if (!text) {
    size = 0;
    return {};
  }
  std::string out(text);
  SDL_free(text);
  size = out.size();
  return out;
}

void SdlClipboard::set(const std::string& utf8) {
  start();
  SDL_SetClipboardText(utf8.c_str());
#if defined(SDL_VIDEO_DRIVER_X11) && defined(KESTREL_HAVE_XFIXES)
  // SDL holds the selection with a window of its own; its owner change is
  // no copy by another program.
  if (auto* x_display = static_cast<Display*>(x_display_)) {
    own_owner_ = XGetSelectionOwner(x_display, atom(x_display, "CLIPBOARD"));
  }
#endif
}

}  // namespace kestrel::host
