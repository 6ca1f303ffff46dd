// The SDL2 window, built as a module of its own that the host loads only when
// a window is opened: a headless viewer then never maps SDL2 and the dozens
// of libraries it brings (audio, X11, D-Bus), which would more than double
// its resident memory.
#include <SDL.h>
#include <SDL_syswm.h>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/cp437.h"
#include "host/key_codes.h"
#include "host/sdl/clipboard_sdl.h"
#include "host/snapshot.h"
#include "host/window.h"
#include "platform/bios_keyboard_flags.h"
#include "platform/key_record.h"

namespace kestrel::host {

namespace {

#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
#define KESTREL_WEAVE 1
// Window pixels from screen pixels, sixteen screen pixels at a time: each
// byte of their colours looked up at once in its plane (plane k holds byte k
// of each of the 16 colours), the four bytes woven into pixels, each pixel
// `scale` (1 or 2) times, and stored past the cache. out is 16-byte aligned;
// returns the window pixels drawn, a multiple of 16 x scale up to count.
__attribute__((target("ssse3"))) int weave_row(std::uint32_t* out, const std::uint8_t* source,
                                               int count, int scale,
                                               const std::uint8_t (&planes)[4][16]) {
  const __m128i p0 = _mm_load_si128(reinterpret_cast<const __m128i*>(planes[0]));
  const __m128i p1 = _mm_load_si128(reinterpret_cast<const __m128i*>(planes[1]));
  const __m128i p2 = _mm_load_si128(reinterpret_cast<const __m128i*>(planes[2]));
  const __m128i p3 = _mm_load_si128(reinterpret_cast<const __m128i*>(planes[3]));
  const __m128i low = _mm_set1_epi8(15);
  const int step = 16 * scale;
  int x = 0;
  for (; x + step <= count; x += step) {
    const __m128i index =
        _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source + x / scale)), low);
    const __m128i b0 = _mm_shuffle_epi8(p0, index);
    const __m128i b1 = _mm_shuffle_epi8(p1, index);
    const __m128i b2 = _mm_shuffle_epi8(p2, index);
    const __m128i b3 = _mm_shuffle_epi8(p3, index);
    const __m128i low01 = _mm_unpacklo_epi8(b0, b1);
    const __m128i high01 = _mm_unpackhi_epi8(b0, b1);
    const __m128i low23 = _mm_unpacklo_epi8(b2, b3);
    const __m128i high23 = _mm_unpackhi_epi8(b2, b3);
    const __m128i pixels[4] = {_mm_unpacklo_epi16(low01, low23), _mm_unpackhi_epi16(low01, low23),
                               _mm_unpacklo_epi16(high01, high23),
                               _mm_unpackhi_epi16(high01, high23)};
    auto* at = reinterpret_cast<__m128i*>(out + x);
    for (const __m128i& four : pixels) {
      if (scale == 1) {
        _mm_stream_si128(at++, four);
      } else {
        _mm_stream_si128(at++, _mm_unpacklo_epi32(four, four));
        _mm_stream_si128(at++, _mm_unpackhi_epi32(four, four));
      }
    }
  }
  return x;
}
#endif

// The BIOS keyboard flags of the window's modifier state. AltGr is no Alt.
std::uint8_t bios_flags(Uint16 mod) {
  namespace f = bios_keyboard_flags;
  const bool level3 = mod & KMOD_MODE;
  return static_cast<std::uint8_t>(
      (mod & KMOD_RSHIFT ? f::right_shift : 0) | (mod & KMOD_LSHIFT ? f::left_shift : 0) |
      (mod & KMOD_CTRL && !level3 ? f::ctrl : 0) | (mod & KMOD_ALT && !level3 ? f::alt : 0) |
      (mod & KMOD_SCROLL ? f::scroll_lock : 0) | (mod & KMOD_NUM ? f::num_lock : 0) |
      (mod & KMOD_CAPS ? f::caps_lock : 0));
}

// The PC keystroke of a key the window reports, or empty when the key types
// text (that comes as a text event) or gives nothing on a PC.
std::optional<Bytes> keystroke_of(SDL_Keycode sym, Uint16 mod) {
  const bool alt = (mod & KMOD_ALT) && !(mod & KMOD_MODE);
  const bool ctrl = (mod & KMOD_CTRL) && !(mod & KMOD_MODE);
  const bool shift = mod & KMOD_SHIFT;
  const std::uint8_t flags = bios_flags(mod);
  auto named = [&](NamedKey k) { return std::optional<Bytes>(named_keystroke(k, flags)); };
  switch (sym) {
    case SDLK_ESCAPE:
      return alt ? alt_escape() : Bytes("\x1b");
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      return alt ? *alt_keystroke('\r') : Bytes("\r");
    case SDLK_BACKSPACE:
      return alt ? *alt_keystroke('\b') : Bytes("\b");
    case SDLK_TAB:
      if (alt) return *alt_keystroke('\t');
      return shift ? named_keystroke(NamedKey::shift_tab) : Bytes("\t");
    case SDLK_UP:
      return named(NamedKey::up);
    case SDLK_DOWN:
      return named(NamedKey::down);
    case SDLK_LEFT:
      return named(NamedKey::left);
    case SDLK_RIGHT:
      return named(NamedKey::right);
    case SDLK_HOME:
      return named(NamedKey::home);
    case SDLK_END:
      return named(NamedKey::end);
    case SDLK_PAGEUP:
      return named(NamedKey::page_up);
    case SDLK_PAGEDOWN:
      return named(NamedKey::page_down);
    case SDLK_INSERT:
      return named(NamedKey::insert);
    case SDLK_DELETE:
      return named(NamedKey::delete_key);
    default:
      break;
  }
  if (sym >= SDLK_F1 && sym <= SDLK_F12) {
    return named(static_cast<NamedKey>(static_cast<int>(NamedKey::f1) + (sym - SDLK_F1)));
  }
  if (sym < 0x20 || sym > 0x7E) return std::nullopt;
  const auto ascii = static_cast<std::uint8_t>(sym);
  if (alt) return alt_keystroke(ascii);
  if (ctrl) {
    if (ascii >= 'a' && ascii <= 'z') return Bytes(1, static_cast<char>(ascii & 0x1F));
    switch (ascii) {
      case '[':
        return Bytes("\x1b");
      case '\\':
        return Bytes("\x1c");
      case ']':
        return Bytes("\x1d");
      case '6':
        return Bytes("\x1e");
      case '-':
        return Bytes("\x1f");
      case '2':
      case ' ':
        return extended_key(0x03);  // Ctrl+@
      default:
        return std::nullopt;
    }
  }
  return std::nullopt;  // typed text: the text event brings it
}

// The XT scan code (set 1; 0xE000 + the second byte for the E0 keys) of the
// key SDL names by its USB usage; 0 for one the PC keyboard lacks. Pause has
// no single code of its own: it takes E0 46, as Ctrl+Break gives it.
std::uint16_t xt_scan(SDL_Scancode s) {
  // Usages 4 (A) to 83 (Num Lock), in order.
  static constexpr std::uint16_t from_a[] = {
      0x1E,   0x30,   0x2E,   0x20,   0x12,   0x21,   0x22,   0x23,   0x17,   0x24,    // A-J
      0x25,   0x26,   0x32,   0x31,   0x18,   0x19,   0x10,   0x13,   0x1F,   0x14,    // K-T
      0x16,   0x2F,   0x11,   0x2D,   0x15,   0x2C,                                    // U-Z
      0x02,   0x03,   0x04,   0x05,   0x06,   0x07,   0x08,   0x09,   0x0A,   0x0B,    // 1-0
      0x1C,   0x01,   0x0E,   0x0F,   0x39,   0x0C,   0x0D,   0x1A,   0x1B,   0x2B,    // Return-\.
      0x2B,   0x27,   0x28,   0x29,   0x33,   0x34,   0x35,   0x3A,                    // #-Caps
      0x3B,   0x3C,   0x3D,   0x3E,   0x3F,   0x40,   0x41,   0x42,   0x43,   0x44,    // F1-F10
      0x57,   0x58,   0xE037, 0x46,   0xE046, 0xE052, 0xE047, 0xE049, 0xE053, 0xE04F,  // F11-End
      0xE051, 0xE04D, 0xE04B, 0xE050, 0xE048, 0x45,                                    // PgDn-Num
  };
  // Usages 84 (keypad /) to 101 (Menu).
  static constexpr std::uint16_t from_keypad[] = {
      0xE035, 0x37, 0x4A, 0x4E, 0xE01C, 0x4F, 0x50, 0x51, 0x4B,
      0x4C,   0x4D, 0x47, 0x48, 0x49,   0x52, 0x53, 0x56, 0xE05D,
  };
  const int u = static_cast<int>(s);
  if (u >= SDL_SCANCODE_A && u <= SDL_SCANCODE_NUMLOCKCLEAR) return from_a[u - SDL_SCANCODE_A];
  if (u >= SDL_SCANCODE_KP_DIVIDE && u <= SDL_SCANCODE_APPLICATION)
    return from_keypad[u - SDL_SCANCODE_KP_DIVIDE];
  switch (s) {
    case SDL_SCANCODE_LCTRL:
      return 0x1D;
    case SDL_SCANCODE_LSHIFT:
      return 0x2A;
    case SDL_SCANCODE_LALT:
      return 0x38;
    case SDL_SCANCODE_LGUI:
      return 0xE05B;
    case SDL_SCANCODE_RCTRL:
      return 0xE01D;
    case SDL_SCANCODE_RSHIFT:
      return 0x36;
    case SDL_SCANCODE_RALT:
    case SDL_SCANCODE_MODE:
      return 0xE038;
    case SDL_SCANCODE_RGUI:
      return 0xE05C;
    default:
      return 0;
  }
}

// The modifiers of a key record (platform/key_record.h). AltGr is no Alt.
std::uint8_t record_modifiers(Uint16 mod) {
  namespace m = key_modifier;
  const bool level3 = mod & KMOD_MODE;
  return static_cast<std::uint8_t>(
      (mod & KMOD_LSHIFT ? m::left_shift : 0) | (mod & KMOD_RSHIFT ? m::right_shift : 0) |
      (mod & KMOD_CTRL && !level3 ? m::ctrl : 0) | (mod & KMOD_ALT && !level3 ? m::alt : 0) |
      (level3 ? m::altgr : 0) | (mod & KMOD_GUI ? m::super : 0) |
      (mod & KMOD_NUM ? m::num_lock : 0) | (mod & KMOD_CAPS ? m::caps_lock : 0));
}

// The character a key types on a US keyboard, Shift applied, for a key
// whose text never comes (Ctrl or Alt held); 0 for none.
std::uint32_t us_character(SDL_Keycode sym, Uint16 mod) {
  if (sym < 0x20 || sym > 0x7E) return 0;
  const auto c = static_cast<char>(sym);
  if (!(mod & KMOD_SHIFT)) return static_cast<std::uint32_t>(c);
  if (c >= 'a' && c <= 'z') return static_cast<std::uint32_t>(c - 'a' + 'A');
  static constexpr std::string_view plain = "1234567890-=[]\\;',./`";
  static constexpr std::string_view shifted = "!@#$%^&*()_+{}|:\"<>?~";
  const auto at = plain.find(c);
  return static_cast<std::uint32_t>(at == std::string_view::npos ? c : shifted[at]);
}

// Keys that send something without typing text, alone (the modifiers only
// go around other keys; Scroll Lock pans; the Super keys are sent when
// tapped alone, on release).
bool sent_without_text(std::uint16_t scan) {
  switch (scan) {
    case 0x1D:
    case 0xE01D:
    case 0x2A:
    case 0x36:
    case 0x38:
    case 0xE038:
    case 0x46:
    case 0xE05B:
    case 0xE05C:
      return false;
    default:
      return true;
  }
}

// Whether SDL brings the key's character as a text event.
bool types_text(std::uint16_t scan, Uint16 mod) {
  if (scan == 0x39 || scan == 0x29 || scan == 0x56) return true;  // Space, `, the 102nd key
  if ((scan >= 0x02 && scan <= 0x0D) || (scan >= 0x10 && scan <= 0x1B) ||
      (scan >= 0x1E && scan <= 0x28) || (scan >= 0x2B && scan <= 0x35))
    return true;
  if (scan == 0xE035 || scan == 0x37 || scan == 0x4A || scan == 0x4E)
    return true;  // keypad / * - +
  const bool keypad_digit = (scan >= 0x47 && scan <= 0x53) && scan != 0x4A && scan != 0x4E;
  return keypad_digit && (mod & KMOD_NUM) && !(mod & KMOD_SHIFT);
}

// The SDL video drivers for the displays named in the environment.
std::string display_drivers() {
  std::string drivers;
  for (const auto& [variable, driver] :
       {std::pair{"DISPLAY", "x11"}, {"WAYLAND_DISPLAY", "wayland"}}) {
    const char* value = SDL_getenv(variable);
    if (!value || !*value) continue;
    if (!drivers.empty()) drivers += ',';
    drivers += driver;
  }
  return drivers;
}

// The displays named in the environment, for a message: "DISPLAY=:5".
std::string display_names() {
  std::string names;
  for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = SDL_getenv(variable);
    if (!value || !*value) continue;
    if (!names.empty()) names += " and ";
    names += std::string(variable) + "=" + value;
  }
  return names.empty() ? "the display" : names;
}

class SdlWindow final : public Window {
 public:
  SdlWindow() = default;
  SdlWindow(const SdlWindow&) = delete;
  SdlWindow& operator=(const SdlWindow&) = delete;

  bool open(const std::string& title, std::string& error) {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // the host's own handlers stay
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
    // The window's pixels are this program's to write, a few changed boxes at
    // a time. A 640 x 480 picture of 16 colours needs no GPU, and where there
    // is none SDL's default, a texture drawn through OpenGL, runs a software
    // rasteriser on every core at many times the cost of the viewer itself.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // Only the drivers of the displays the environment names (SDL_VIDEODRIVER,
    // when set, still wins): tried in turn, SDL would end at a driver that
    // draws off screen, and a stale DISPLAY would give a window nobody sees.
    const std::string drivers = display_drivers();
    if (!drivers.empty()) SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
      error = display_names() + " cannot be opened: " + SDL_GetError();
      return false;
    }
    video_ = true;
    const std::string_view driver = SDL_GetCurrentVideoDriver();
    if (driver == "offscreen" || driver == "dummy" || driver == "evdev") {
      error = "SDL's " + std::string(driver) + " video driver shows no window";
      return false;
    }
    int scale = 1;
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0) {
      // Room for the window's frame and title bar.
      scale = std::max(
          1, std::min(usable.w / ScreenModel::width, (usable.h - 48) / ScreenModel::height));
    }
    window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               ScreenModel::width * scale, ScreenModel::height * scale,
                               SDL_WINDOW_RESIZABLE);
    if (!window_) {
      error = SDL_GetError();
      return false;
    }
    // The picture goes into the window's own pixels where the display has
    // them (X11's shared images); elsewhere a renderer draws it as a texture.
    if (!SDL_GetWindowSurface(window_)) {
      renderer_ = SDL_CreateRenderer(window_, -1, 0);
      if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
      if (!renderer_) {
        error = SDL_GetError();
        return false;
      }
      if (!make_texture(scale)) {
        error = SDL_GetError();
        return false;
      }
    }
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
#ifdef SDL_VIDEO_DRIVER_X11
    if (SDL_GetWindowWMInfo(window_, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11) {
      x_fd_ = ConnectionNumber(info.info.x11.display);
      x_display_ = info.info.x11.display;
    }
#endif
    SDL_StartTextInput();
    SDL_ShowCursor(SDL_ENABLE);  // the host's own pointer is the mouse cursor
    clipboard_.attach(window_);
    return true;
  }

  ~SdlWindow() override {
    if (cursor_) SDL_FreeCursor(cursor_);
    if (texture_) SDL_DestroyTexture(texture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
    // The window is this program's only use of SDL: all of it goes, the
    // D-Bus connection SDL opens along with the video included.
    if (video_) SDL_Quit();
  }

  void present(const ScreenModel& screen, std::span<const ScreenBox> changed) override {
    if (renderer_) {
      present_texture(screen, changed);
    } else {
      present_surface(screen, changed);
    }
    // The pointer's shape follows the picture's palette and scale.
    if (shape_ && (shape_scale_ != shown_scale() || shape_colours_ != argb_)) make_cursor();
    needs_present_ = false;
  }

  void pump(std::deque<Keystroke>& keys) override {
    // What the handling of the events asks the X server (the clipboard's
    // reads and their flushes) takes in the events that came meanwhile,
    // off the connection: a wait on its descriptor would not see them, and
    // an answer to a read could lie there until the X server next says
    // something. They are handled before the window lets go; a flood that
    // keeps coming is left to the next pump after a few rounds, as what
    // keeps coming keeps the descriptor readable.
    int rounds = 0;
    do {
      pump_once(keys);
    } while (++rounds < max_pump_rounds && events_taken_in());
  }

  void pump_once(std::deque<Keystroke>& keys) {
    SDL_Event event;
    // One read of the display for all that waits (SDL_PollEvent would read
    // it again for every event and once more at the end).
    SDL_PumpEvents();
    while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
      if (clipboard_.event(event)) continue;
      switch (event.type) {
        case SDL_QUIT:
          closed(keys);
          break;
        case SDL_WINDOWEVENT:
          if (event.window.event == SDL_WINDOWEVENT_CLOSE) closed(keys);
          if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
              event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
            needs_present_ = true;
          }
          break;
        case SDL_KEYDOWN: {
          text_taken_ = false;
          const std::uint16_t scan = xt_scan(event.key.keysym.scancode);
          const Uint16 mod = event.key.keysym.mod;
          typed_scan_ = scan;
          typed_modifiers_ = record_modifiers(mod);
          super_alone_ = scan == 0xE05B || scan == 0xE05C;
          if (alt_enter_toggles_ && event.key.keysym.sym == SDLK_RETURN &&
              (event.key.keysym.mod & KMOD_ALT) && !(event.key.keysym.mod & KMOD_MODE)) {
            if (event.key.repeat == 0) set_full_screen(!full_screen_);
            text_taken_ = true;
            break;
          }
          flags_ = bios_flags(mod);
          const std::uint32_t character = us_character(event.key.keysym.sym, mod);
          if (auto key = keystroke_of(event.key.keysym.sym, mod)) {
            keys.push_back({*key, flags_, scan, character, typed_modifiers_});
            text_taken_ = true;  // a text event for this key would give it twice
          } else if (mod & (KMOD_CTRL | KMOD_ALT) && !(mod & KMOD_MODE)) {
            text_taken_ = true;  // no PC code, and no text: the key for "/KEYS" alone
            if (scan != 0 && sent_without_text(scan))
              keys.push_back({Bytes(), flags_, scan, character, typed_modifiers_});
          } else if (scan != 0 && sent_without_text(scan) && !types_text(scan, mod)) {
            keys.push_back({Bytes(), flags_, scan, 0, typed_modifiers_});
          }
          break;
        }
        case SDL_KEYUP:
          // The Super key pressed and let go with no key between: sent.
          if (super_alone_ && xt_scan(event.key.keysym.scancode) == typed_scan_) {
            keys.push_back({Bytes(), bios_flags(event.key.keysym.mod), typed_scan_, 0,
                            record_modifiers(event.key.keysym.mod)});
          }
          super_alone_ = false;
          // A key's text comes before it is let go: text after that, such
          // as a character with no key of its own, is new.
          text_taken_ = false;
          break;
        case SDL_MOUSEMOTION:
          if (sink_) sink_->pointer_moved(on_screen_x(event.motion.x), on_screen_y(event.motion.y));
          break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
          if (const int b = mouse_button(event.button.button); sink_ && b >= 0) {
            sink_->pointer_button(b, event.type == SDL_MOUSEBUTTONDOWN, on_screen_x(event.button.x),
                                  on_screen_y(event.button.y));
          }
          break;
        case SDL_MOUSEWHEEL:
          // SDL counts up (away from the user) as positive.
          if (sink_) {
            const bool flipped = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED;
            if (event.wheel.y != 0) sink_->pointer_wheel(flipped ? event.wheel.y : -event.wheel.y);
            // SDL counts right as positive.
            if (event.wheel.x != 0)
              sink_->pointer_horizontal_wheel(flipped ? -event.wheel.x : event.wheel.x);
          }
          break;
        case SDL_TEXTINPUT:
          if (text_taken_) {
            text_taken_ = false;
            break;
          }
          // Text comes only from keys typed without Ctrl or Alt (those are
          // taken at the key), whatever a remapped keyboard's state says.
          text(event.text.text, flags_, typed_scan_,
               typed_modifiers_ & ~(key_modifier::ctrl | key_modifier::alt), keys);
          typed_scan_ = 0;
          break;
        default:
          break;
      }
    }
  }

  // Whether events have been read off the X connection (or are there to be
  // read) that SDL has not handled yet; XPending moves those the X library
  // holds below its own queue into it, where SDL's next pump finds them.
  bool events_taken_in() {
#ifdef SDL_VIDEO_DRIVER_X11
    return x_display_ && XPending(static_cast<Display*>(x_display_)) > 0;
#else
    return false;
#endif
  }

  bool needs_present() const override {
    return needs_present_;
  }

  int poll_fd() const override {
    return x_fd_;
  }

  std::uint8_t keyboard_flags() const override {
    return bios_flags(SDL_GetModState());
  }

  void set_full_screen(bool on) override {
    if (SDL_SetWindowFullscreen(window_, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) return;
    full_screen_ = on;
    needs_present_ = true;
  }

  void set_alt_enter_toggles(bool on) override {
    alt_enter_toggles_ = on;
  }

  void set_pointer_sink(PointerSink* sink) override {
    sink_ = sink;
  }

  void set_clipboard(const std::string& utf8) override {
    clipboard_.set(utf8);
  }

  bool clipboard_copied() override {
    return clipboard_.copied();
  }

  std::string clipboard_text(std::size_t& size) override {
    return clipboard_.text(size);
  }

  void set_pointer_shape(const PointerShape& shape) override {
    shape_ = Shape{};
    Shape& kept = *shape_;
    kept.width = shape.width;
    kept.height = shape.height;
    kept.hotspot_x = shape.hotspot_x;
    kept.hotspot_y = shape.hotspot_y;
    kept.colours.assign(shape.colours.begin(), shape.colours.end());
    kept.mask.assign(shape.mask.begin(), shape.mask.end());
    make_cursor();
  }

 private:
  // A pointer place in the window as screen pixels: the picture is drawn
  // with its margins where present put it, at a whole scale or, in full
  // screen, at any; beside it, the place is held at its edge.
  // The box is the one the next present draws, so that a pointer moved
  // just after a resize (full screen on or off) is placed in the new one.
  int on_screen_x(int x) const {
    const SDL_Rect box = current_picture_box();
    return std::clamp((x - box.x) * ScreenModel::width / std::max(box.w, 1), 0,
                      ScreenModel::width - 1);
  }
  int on_screen_y(int y) const {
    const SDL_Rect box = current_picture_box();
    return std::clamp((y - box.y) * ScreenModel::height / std::max(box.h, 1), 0,
                      ScreenModel::height - 1);
  }
  SDL_Rect current_picture_box() const {
    int out_w = 0;
    int out_h = 0;
    if (renderer_) {
      if (SDL_GetRendererOutputSize(renderer_, &out_w, &out_h) != 0) return picture_;
    } else {
      SDL_GetWindowSize(window_, &out_w, &out_h);  // the window's pixels are its size
    }
    return picture_box(out_w, out_h);
  }
  // Where the picture goes in an output of this size: at the whole scale
  // that fits, or in full screen as large as fits, its aspect kept;
  // centred, in whole pixels of the output.
  SDL_Rect picture_box(int out_w, int out_h) const {
    const int scale =
        std::max(1, std::min(out_w / ScreenModel::width, out_h / ScreenModel::height));
    int shown_w = ScreenModel::width * scale;
    int shown_h = ScreenModel::height * scale;
    if (full_screen_) {
      shown_w = std::min(out_w, out_h * ScreenModel::width / ScreenModel::height);
      shown_h = shown_w * ScreenModel::height / ScreenModel::width;
    }
    return SDL_Rect{(out_w - shown_w) / 2, (out_h - shown_h) / 2, shown_w, shown_h};
  }
  // The driver's number of an SDL button, or -1 for one a PC mouse does not have.
  static int mouse_button(Uint8 button) {
    switch (button) {
      case SDL_BUTTON_LEFT:
        return 0;
      case SDL_BUTTON_RIGHT:
        return 1;
      case SDL_BUTTON_MIDDLE:
        return 2;
      default:
        return -1;
    }
  }

  // The whole scale the picture is shown at (1 before it is shown).
  int shown_scale() const {
    return std::max(1, picture_.w / ScreenModel::width);
  }

  // The window's colours of the palette, in the pixel format given.
  void map_colours(const ScreenModel& screen, const SDL_PixelFormat* format) {
    shown_palette_ = screen.palette();
    for (std::size_t i = 0; i < colours_.size(); ++i) {
      const PaletteEntry& c = shown_palette_[i];
      argb_[i] = 0xFF000000u | Uint32{scale_component(c.red)} << 16 |
                 Uint32{scale_component(c.green)} << 8 | Uint32{scale_component(c.blue)};
      colours_[i] = format ? SDL_MapRGB(format, scale_component(c.red), scale_component(c.green),
                                        scale_component(c.blue))
                           : argb_[i];
    }
    // Two neighbouring pixels, the left one first in memory.
    for (std::size_t i = 0; i < colours_.size(); ++i) {
      for (std::size_t k = 0; k < 4; ++k)
        planes_[k][i] = static_cast<std::uint8_t>(colours_[i] >> (8 * k));
    }
    for (std::size_t i = 0; i < pairs_.size(); ++i) {
      const std::uint64_t left = colours_[i & 15];
      const std::uint64_t right = colours_[i >> 4];
#if SDL_BYTEORDER == SDL_BIG_ENDIAN
      pairs_[i] = left << 32 | right;
#else
      pairs_[i] = right << 32 | left;
#endif
    }
  }

  // Into the window's own pixels: only the boxes changed, each handed to the
  // display alone, unless the whole window is due.
  void present_surface(const ScreenModel& screen, std::span<const ScreenBox> changed) {
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (!surface) return;
    const SDL_Rect picture = picture_box(surface->w, surface->h);
    bool whole = needs_present_ || surface != shown_surface_ ||
                 surface->format->format != shown_format_ || !SDL_RectEquals(&picture, &picture_);
    if (whole || screen.palette() != shown_palette_) {
      map_colours(screen, surface->format);
      whole = true;
    }
    shown_surface_ = surface;
    shown_format_ = surface->format->format;
    set_picture(picture);
    if (whole) SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
    const ScreenBox all{0, 0, ScreenModel::width - 1, ScreenModel::height - 1};
    std::array<SDL_Rect, ChangedArea::max_boxes> shown{};
    int count = 0;
    for (const ScreenBox& box : whole ? std::span<const ScreenBox>(&all, 1) : changed) {
      const SDL_Rect r = draw_box(screen, *surface, box);
      if (r.w > 0 && r.h > 0 && count < static_cast<int>(shown.size())) shown[count++] = r;
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
#if defined(__SSE2__)
    _mm_sfence();  // the rows drawn past the cache are there for the display
#endif
    if (whole) {
      SDL_UpdateWindowSurface(window_);
    } else if (count > 0) {
      SDL_UpdateWindowSurfaceRects(window_, shown.data(), count);
    }
  }

  // The picture is shown at this place from now on: each window column and
  // row of it takes the screen column and row nearest to it.
  void set_picture(const SDL_Rect& picture) {
    if (SDL_RectEquals(&picture, &picture_) && !source_column_.empty()) return;
    picture_ = picture;
    source_column_.resize(static_cast<std::size_t>(picture.w));
    for (int x = 0; x < picture.w; ++x)
      source_column_[static_cast<std::size_t>(x)] =
          static_cast<std::uint16_t>(x * ScreenModel::width / picture.w);
  }

  // The first window column (or row) of the picture, counted from its edge,
  // that shows screen column (row) s, of `shown` window pixels for `screen`.
  static int first_shown(int s, int shown, int screen) {
    return (s * shown + screen - 1) / screen;
  }

  // Draws a box of the screen into the window's pixels; returns where.
  SDL_Rect draw_box(const ScreenModel& screen, SDL_Surface& surface, const ScreenBox& box) {
    constexpr int w = ScreenModel::width;
    constexpr int h = ScreenModel::height;
    const int x0 = first_shown(box.left, picture_.w, w);
    const int x1 = first_shown(box.right + 1, picture_.w, w);
    const int y0 = first_shown(box.top, picture_.h, h);
    const int y1 = first_shown(box.bottom + 1, picture_.h, h);
    const SDL_Rect out{picture_.x + x0, picture_.y + y0, x1 - x0, y1 - y0};
    SDL_Rect visible;
    const SDL_Rect bounds{0, 0, surface.w, surface.h};
    if (!SDL_IntersectRect(&out, &bounds, &visible)) return {0, 0, 0, 0};
    const int bytes = surface.format->BytesPerPixel;
    auto* base = static_cast<std::uint8_t*>(surface.pixels);
    const auto pitch = static_cast<std::size_t>(surface.pitch);
    const auto& pixels = screen.pixels();
    // At a whole scale (a window's) each screen pixel is a square of them.
    const int whole_scale =
        picture_.w % w == 0 && picture_.h == picture_.w / w * h ? picture_.w / w : 0;
    int previous_source = -1;
    std::uint8_t* previous_line = nullptr;
    for (int y = visible.y; y < visible.y + visible.h; ++y) {
      std::uint8_t* line = base + static_cast<std::size_t>(y) * pitch +
                           static_cast<std::size_t>(visible.x) * static_cast<std::size_t>(bytes);
      const int source_row = (y - picture_.y) * h / picture_.h;
      const std::uint8_t* source = pixels.data() + static_cast<std::size_t>(source_row) * w;
      if (source_row == previous_source && !(bytes == 4 && whole_scale > 0)) {
        // A taller pixel: the row again. (A row drawn past the cache is
        // drawn again instead: reading it back would fetch it from memory.)
        std::memcpy(line, previous_line,
                    static_cast<std::size_t>(visible.w) * static_cast<std::size_t>(bytes));
        continue;
      }
      const std::uint16_t* columns =
          source_column_.data() + static_cast<std::size_t>(visible.x - picture_.x);
      if (bytes == 4 && whole_scale > 0) {
        draw_row(line, source + (visible.x - picture_.x) / whole_scale, visible.w, whole_scale);
      } else if (bytes == 4) {
        auto* out32 = reinterpret_cast<Uint32*>(line);
        for (int x = 0; x < visible.w; ++x)
          out32[x] = colours_[source[columns[x]] & 15];
      } else {
        for (int x = 0; x < visible.w; ++x)
          put_pixel(line + static_cast<std::ptrdiff_t>(x) * bytes, bytes,
                    colours_[source[columns[x]] & 15]);
      }
      previous_source = source_row;
      previous_line = line;
    }
    return visible;
  }

  // count 4-byte window pixels of a row at a whole scale, from its screen
  // pixels: two at a time through the table of pairs at scale 1. Where the
  // machine has SSE2 four go at once past the cache: the display's server
  // reads these lines next, from another core, and a store that first had
  // to win its line back cost more than the colouring itself (present_surface
  // fences them before the display is told).
  void draw_row(std::uint8_t* out, const std::uint8_t* source, int count, int scale) const {
    int x = 0;
#if defined(KESTREL_WEAVE)
    auto* out32 = reinterpret_cast<Uint32*>(out);
    for (; x < count && (reinterpret_cast<std::uintptr_t>(out32 + x) % 16 != 0 || x % scale != 0);
         ++x)
      out32[x] = colours_[source[x / scale] & 15];
    if (weaves_ && scale <= 2) {
      x += weave_row(out32 + x, source + x / scale, count - x, scale, planes_);
    } else if (scale == 1) {
      for (; x + 4 <= count; x += 4) {
        const std::uint64_t left = pairs_[(source[x] & 15) | (source[x + 1] & 15) << 4];
        const std::uint64_t right = pairs_[(source[x + 2] & 15) | (source[x + 3] & 15) << 4];
        _mm_stream_si128(
            reinterpret_cast<__m128i*>(out32 + x),
            _mm_set_epi64x(static_cast<long long>(right), static_cast<long long>(left)));
      }
    } else {
      auto colour = [&](int at) { return static_cast<int>(colours_[source[at / scale] & 15]); };
      for (; x + 4 <= count; x += 4) {
        _mm_stream_si128(reinterpret_cast<__m128i*>(out32 + x),
                         _mm_set_epi32(colour(x + 3), colour(x + 2), colour(x + 1), colour(x)));
      }
    }
#endif
    if (scale == 1) {
      for (; x + 1 < count; x += 2) {
        const std::uint64_t two = pairs_[(source[x] & 15) | (source[x + 1] & 15) << 4];
        std::memcpy(out + static_cast<std::size_t>(x) * 4, &two, sizeof two);
      }
      if (x < count)
        std::memcpy(out + static_cast<std::size_t>(x) * 4, &colours_[source[x] & 15], 4);
      return;
    }
    auto* rest = reinterpret_cast<Uint32*>(out);
    for (; x < count; ++x)
      rest[x] = colours_[source[x / scale] & 15];
  }

  // A pixel of 1 to 3 bytes as SDL keeps it: the value's low bytes in the
  // machine's order.
  static void put_pixel(std::uint8_t* at, int bytes, Uint32 value) {
    const auto* v = reinterpret_cast<const std::uint8_t*>(&value);
#if SDL_BYTEORDER == SDL_BIG_ENDIAN
    v += 4 - bytes;
#endif
    std::memcpy(at, v, static_cast<std::size_t>(bytes));
  }

  // Through a renderer, where the window has no pixels of its own: the
  // texture, scaled by a whole factor so that the renderer only copies, takes
  // the rows changed; the renderer shows it whole.
  void present_texture(const ScreenModel& screen, std::span<const ScreenBox> changed) {
    int out_w = 0;
    int out_h = 0;
    if (SDL_GetRendererOutputSize(renderer_, &out_w, &out_h) != 0) return;
    // The texture at the whole scale that fits; in full screen the renderer
    // stretches it to the picture's box, each pixel the nearest one.
    const SDL_Rect picture = picture_box(out_w, out_h);
    const int scale =
        std::max(1, std::min(out_w / ScreenModel::width, out_h / ScreenModel::height));
    bool whole = needs_present_ || screen.palette() != shown_palette_;
    if (scale != scale_) {
      if (!make_texture(scale)) return;
      whole = true;
    }
    int top = ScreenModel::height;
    int bottom = -1;
    for (const ScreenBox& box : changed) {
      top = std::min(top, box.top);
      bottom = std::max(bottom, box.bottom);
    }
    if (whole) {
      top = 0;
      bottom = ScreenModel::height - 1;
      map_colours(screen, nullptr);
    }
    top = std::max(top, 0);
    bottom = std::min(bottom, ScreenModel::height - 1);
    if (top <= bottom) update_rows(screen, top, bottom);
    set_picture(picture);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture_, nullptr, &picture_);
    SDL_RenderPresent(renderer_);
  }

  // A texture of the screen at this scale; the whole picture is drawn anew.
  bool make_texture(int scale) {
    if (texture_) SDL_DestroyTexture(texture_);
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                 ScreenModel::width * scale, ScreenModel::height * scale);
    scale_ = texture_ ? scale : 0;
    return texture_ != nullptr;
  }

  // Converts rows top to bottom of the screen into the texture, each pixel
  // scale_ x scale_ times.
  void update_rows(const ScreenModel& screen, int top, int bottom) {
    const int s = scale_;
    const SDL_Rect rows{0, top * s, ScreenModel::width * s, (bottom - top + 1) * s};
    void* raw = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(texture_, &rows, &raw, &pitch) != 0) return;
    const auto& pixels = screen.pixels();
    auto* out = static_cast<std::uint8_t*>(raw);
    const std::size_t line_bytes = static_cast<std::size_t>(ScreenModel::width * s) * 4;
    for (int y = top; y <= bottom; ++y) {
      auto* line = reinterpret_cast<Uint32*>(out);
      const std::uint8_t* source = pixels.data() + static_cast<std::size_t>(y) * ScreenModel::width;
      if (s == 1) {
        for (int x = 0; x < ScreenModel::width; ++x)
          line[x] = colours_[source[x] & 15];
      } else {
        for (int x = 0; x < ScreenModel::width; ++x) {
          const Uint32 c = colours_[source[x] & 15];
          for (int k = 0; k < s; ++k)
            line[x * s + k] = c;
        }
      }
      for (int k = 1; k < s; ++k)
        std::memcpy(out + static_cast<std::size_t>(k) * static_cast<std::size_t>(pitch), out,
                    line_bytes);
      out += static_cast<std::size_t>(pitch) * static_cast<std::size_t>(s);
    }
    SDL_UnlockTexture(texture_);
  }

  // The kept shape as the window's cursor: each pixel as large as the
  // picture's (scale x scale), in the picture's colours, transparent where
  // the mask is clear; none when the shape has no size. A cursor SDL cannot
  // make leaves the last one.
  void make_cursor() {
    const Shape& shape = *shape_;
    shape_scale_ = shown_scale();
    shape_colours_ = argb_;
    if (shape.width == 0 || shape.height == 0) {
      SDL_ShowCursor(SDL_DISABLE);
      return;
    }
    const int s = std::max(shape_scale_, 1);
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, shape.width * s, shape.height * s, 32,
                                                          SDL_PIXELFORMAT_ARGB8888);
    if (!surface) return;
    const auto width = static_cast<std::size_t>(shape.width);
    const std::size_t stride = (width + 7) / 8;
    for (int y = 0; y < shape.height * s; ++y) {
      auto* line = reinterpret_cast<Uint32*>(static_cast<std::uint8_t*>(surface->pixels) +
                                             static_cast<std::size_t>(y) *
                                                 static_cast<std::size_t>(surface->pitch));
      const auto row = static_cast<std::size_t>(y / s);
      for (int x = 0; x < shape.width * s; ++x) {
        const auto column = static_cast<std::size_t>(x / s);
        const std::size_t bit = row * stride + column / 8;
        const bool shown = bit < shape.mask.size() && (shape.mask[bit] & (0x80u >> (column % 8)));
        const std::size_t at = row * width + column;
        line[x] = shown && at < shape.colours.size() ? argb_[shape.colours[at] & 15] : 0;
      }
    }
    // The hotspot in the middle of its enlarged pixel.
    SDL_Cursor* cursor =
        SDL_CreateColorCursor(surface, shape.hotspot_x * s + s / 2, shape.hotspot_y * s + s / 2);
    SDL_FreeSurface(surface);
    if (!cursor) return;
    SDL_SetCursor(cursor);
    if (cursor_) SDL_FreeCursor(cursor_);
    cursor_ = cursor;
    SDL_ShowCursor(SDL_ENABLE);
  }

  void closed(std::deque<Keystroke>& keys) {
    if (close_sent_) return;
    close_sent_ = true;
    keys.push_back(alt_escape());
  }

  // Typed text, with the flags of the key that typed it, and for "/KEYS" its
  // scan code (that of the key just pressed, for a text of one character)
  // and modifiers. A character beyond code page 437 has no PC code: only
  // "/KEYS" takes it.
  static void text(std::string_view utf8, std::uint8_t flags, std::uint16_t scan,
                   std::uint8_t modifiers, std::deque<Keystroke>& keys) {
    std::vector<std::uint32_t> characters;
    while (!utf8.empty()) {
      const auto lead = static_cast<std::uint8_t>(utf8[0]);
      const std::size_t length =
          lead < 0x80 ? 1 : static_cast<std::size_t>(utf8_sequence_length(lead));
      if (length == 0 || length > utf8.size()) break;
      if (lead < 0x80) {
        if (lead >= 0x20 && lead < 0x7F) characters.push_back(lead);
      } else if (auto c = decode_utf8(utf8.substr(0, length))) {
        characters.push_back(*c);
      }
      utf8.remove_prefix(length);
    }
    const std::uint16_t key_scan = characters.size() == 1 ? scan : 0;
    for (const std::uint32_t c : characters) {
      Bytes pc;
      if (c < 0x80) {
        pc = Bytes(1, static_cast<char>(c));
      } else if (auto b = unicode_to_cp437(c)) {
        pc = Bytes(1, static_cast<char>(*b));
      }
      keys.push_back({std::move(pc), flags, key_scan, c, modifiers});
    }
  }

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  int scale_ = 0;
  SDL_Rect picture_{0, 0, ScreenModel::width, ScreenModel::height};  // where present drew it
  std::vector<std::uint16_t> source_column_;  // of each window column of the picture
  SDL_Surface* shown_surface_ = nullptr;      // the window's pixels at the last present
  Uint32 shown_format_ = 0;
  int x_fd_ = -1;
  static constexpr int max_pump_rounds = 8;
#ifdef SDL_VIDEO_DRIVER_X11
  void* x_display_ = nullptr;  // SDL's connection to the X server
#endif
  std::array<PaletteEntry, 16> shown_palette_{};
  std::array<Uint32, 16> colours_{};        // the palette in the window's pixel format
  std::array<Uint32, 16> argb_{};           // and as ARGB8888, for the cursor
  std::array<std::uint64_t, 256> pairs_{};  // of colours_, by left + 16 x right
  // Byte k of colours_[i] at planes_[k][i], in the machine's order.
  alignas(16) std::uint8_t planes_[4][16]{};
#if defined(KESTREL_WEAVE)
  bool weaves_ = __builtin_cpu_supports("ssse3");
#endif
  bool video_ = false;
  bool needs_present_ = true;
  bool text_taken_ = false;
  std::uint8_t flags_ = 0;  // at the latest key press
  bool close_sent_ = false;
  bool full_screen_ = false;
  // The key pressed last, for the text it types; a Super key pressed with
  // no key after it yet.
  std::uint16_t typed_scan_ = 0;
  std::uint8_t typed_modifiers_ = 0;
  bool super_alone_ = false;
  bool alt_enter_toggles_ = false;
  PointerSink* sink_ = nullptr;
  // The server's pointer shape, kept to be made again at another scale or
  // palette; none: the host's own pointer.
  struct Shape {
    int width = 0;
    int height = 0;
    int hotspot_x = 0;
    int hotspot_y = 0;
    std::vector<std::uint8_t> colours;
    std::vector<std::uint8_t> mask;
  };
  std::optional<Shape> shape_;
  int shape_scale_ = 0;
  std::array<Uint32, 16> shape_colours_{};
  SDL_Cursor* cursor_ = nullptr;
  SdlClipboard clipboard_;
};

}  // namespace

}  // namespace kestrel::host

// The module's one entry, found by name when the module is loaded.
extern "C" kestrel::host::Window* kestrel_open_sdl_window(const std::string* title,
                                                          std::string* error) {
  auto window = std::make_unique<kestrel::host::SdlWindow>();
  if (!window->open(*title, *error)) return nullptr;
  return window.release();
}
