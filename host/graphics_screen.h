// The graphics screen: the VGA model the program draws into, the console's
// text drawn into it in graphics mode, the window that shows it (shown at most
// once per display refresh, only the rows drawn since), and its snapshot at
// the end. Without a window the picture is kept in memory only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/changed_area.h"
#include "host/clock.h"
#include "host/font.h"
#include "host/host_options.h"
#include "host/key_codes.h"
#include "host/picture_console.h"
#include "host/window.h"
#include "platform/platform.h"
#include "platform/screen_model.h"
#include "platform/types.h"

namespace kestrel::host {

// Whether the graphics switch is to open a window: known from the start.
bool window_wanted(VideoChoice video);

class GraphicsScreen {
 public:
  // The window's pointer goes to pointer; notes for the user go to the error
  // descriptor; keyboard_is_terminal says whether they can tell of Esc Esc.
  GraphicsScreen(const HostOptions& options, bool keyboard_is_terminal, std::function<void()> bell,
                 PointerSink& pointer);
  GraphicsScreen(const GraphicsScreen&) = delete;
  GraphicsScreen& operator=(const GraphicsScreen&) = delete;

  // The graphics switch: the screen cleared, the palette as at start, the
  // text at row 1, column 1, and a window opened when one is wanted (at the
  // first present or pump after the switch).
  void enter();
  // Back to text mode: the window closes, the picture stays as it was.
  void leave();
  bool active() const { return graphics_; }
  // Closes the window, whatever the mode.
  void close_window() { window_.reset(); }
  bool window_open() const { return window_ != nullptr; }

  // The console's text, in graphics mode.
  void write_text(BytesView text);
  // Every byte as its glyph, control bytes included.
  void write_glyphs(BytesView text);
  void clear_text();
  void locate(int row, int column) { picture_.locate(row, column); }
  void set_colour(int foreground, std::optional<int> background) {
    picture_.set_colour(foreground, background);
  }

  // Drawing: points, boxes and copies only while in graphics mode (the text screen
  // has no pixels; the last picture stays as it was), the palette always.
  void plot_point(std::int16_t column, std::int16_t row, std::int16_t colour);
  void plot_points(std::int16_t column, std::int16_t row, std::span<const std::uint8_t> colours) {
    if (!graphics_) return;
    model_.plot_points(column, row, colours.data(), colours.size());
    changed_.add(column, row, column + static_cast<int>(colours.size()) - 1, row);
  }
  // Pixel values through the table, stored straight into the row.
  void plot_mapped_points(std::int16_t column, std::int16_t row,
                          std::span<const std::uint8_t> pixels, const ColourTable& table);
  void fill_box(std::int16_t column1, std::int16_t row1, std::int16_t column2, std::int16_t row2,
                std::int16_t colour);
  void copy_box(std::int16_t column1, std::int16_t row1, std::int16_t column2, std::int16_t row2,
                std::int16_t to_column, std::int16_t to_row);
  void set_palette(std::int16_t index, std::int32_t rgb);
  void reset_palette();
  // The window's pointer takes the shape (see Window::set_pointer_shape); a
  // window opened later takes the latest one too.
  void set_pointer_shape(const PointerShape& shape);

  // Shows the picture in the window when it changed (or the window asks for
  // it) and the present interval has passed since the last; force: now.
  // While more of it is on its way (bytes wait to be read, rows are being
  // drawn) the picture is held back, up to a few refreshes: the window shows
  // an update whole rather than its first rows first, at a fraction of the
  // presents.
  void present_if_due(bool force, SteadyClock::time_point now, bool more_coming = false);
  // Whether present_if_due would show the picture now, were nothing more coming.
  bool present_due(SteadyClock::time_point now) const;
  // Hands the window's keystrokes to keys and its pointer to the pointer
  // sink: at once when its descriptor was seen readable (ready) or it may
  // hold events the descriptor does not show, else every few milliseconds.
  void pump_window(std::deque<Keystroke>& keys, bool ready);
  // Whether the window may hold events that a wait on its descriptor would
  // not see (or it has no descriptor).
  bool window_pump_due() const {
    return window_due_ || (window_ && (pump_due_ || window_->poll_fd() < 0));
  }
  // The BIOS keyboard flags as the window's keyboard stands; 0 with no window.
  std::uint8_t keyboard_flags() const;
  // The window's descriptor to wait on; -1 with none (or no window).
  int window_fd() const;
  // timeout, shortened so that a wait wakes for a picture held back by the
  // present interval or asked for by the window, and for a window that has
  // no descriptor to wait on.
  int limit_wait(int timeout) const;

  // The host's clipboard, which is the window's display's: there while a
  // window shows the screen, or before graphics mode when one is to open.
  bool clipboard_present() const;
  void set_clipboard(BytesView utf8);
  // The platform's clipboard_change, as the contract words it.
  ClipboardChange clipboard_change(std::size_t limit);

  // The snapshot of the last graphics screen, once, when a path was given
  // and graphics mode was ever used.
  void write_snapshot_if_due();
  // A snapshot was due and could not be written (its line has been shown).
  bool snapshot_failed() const { return snapshot_failed_; }

  const ScreenModel& model() const { return model_; }

 private:
  const Font& font();
  void note(const std::string& text) const;
  // Why no window shows the screen, and where the screen goes instead.
  void no_window_note(const std::string& reason) const;
  void open_window_if_wanted();
  // Opens the window the graphics switch left to open.
  void open_due_window();
  void changed_screen() { changed_.add_all(); }

  VideoChoice video_;
  std::string snapshot_path_;
  std::function<Bytes()> desktop_name_;
  int error_fd_;
  bool keyboard_is_terminal_;
  // "/FULL": the window opens full screen; with it or "/KEYS", Alt+Enter
  // in the window toggles full screen.
  bool full_screen_at_start_;
  bool alt_enter_toggles_;
  PointerSink& pointer_;

  ScreenModel model_;
  std::unique_ptr<Font> font_;
  PictureConsole picture_;
  bool graphics_ = false;
  bool graphics_used_ = false;
  bool snapshot_written_ = false;
  bool snapshot_failed_ = false;
  std::unique_ptr<Window> window_;
  // The latest pointer shape the program gave, kept for a window opened after it.
  struct KeptShape {
    PointerShape shape;
    std::vector<std::uint8_t> colours;
    std::vector<std::uint8_t> mask;
  };
  std::optional<KeptShape> pointer_shape_;
  bool window_failed_ = false;
  bool window_due_ = false;  // see enter
  // Showing the window may have read its events off the X connection, where
  // a wait no longer sees them: the next pump is due whatever the wait saw.
  bool pump_due_ = true;
  SteadyClock::time_point last_pump_{};
  // What was drawn since the window last showed the screen.
  ChangedArea changed_{ScreenModel::width, ScreenModel::height};
  SteadyClock::time_point last_present_{};
};

}  // namespace kestrel::host
