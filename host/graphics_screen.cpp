#include "host/graphics_screen.h"

#include <cstdlib>

#include "host/cp437.h"
#include "host/mapped_row.h"
#include "host/output_fd.h"
#include "host/snapshot.h"
#include "program/switches.h"

namespace kestrel::host {

namespace {

// At most this often the window is shown anew while the picture changes:
// once per refresh of a 60 Hz display.
constexpr auto present_interval = std::chrono::milliseconds(16);
// The longest a changed picture is held back while more of it is coming.
constexpr auto longest_hold = 3 * present_interval;
// The longest a wait sleeps without looking at an open window that offers
// no descriptor to wait on.
constexpr int window_poll_ms = 5;
// Between waits (while a long update is drawn) the window is looked at this
// often: each look is a read of the X connection.
constexpr auto window_look_interval = std::chrono::milliseconds(4);

}  // namespace

bool window_wanted(VideoChoice video) {
  return video == VideoChoice::window ||
         (video == VideoChoice::automatic && windows_built_in() && display_reachable());
}

GraphicsScreen::GraphicsScreen(const HostOptions& options, bool keyboard_is_terminal,
                               std::function<void()> bell, PointerSink& pointer)
    : video_(options.video),
      snapshot_path_(options.snapshot_path),
      desktop_name_(options.desktop_name),
      error_fd_(options.error_fd),
      keyboard_is_terminal_(keyboard_is_terminal),
      full_screen_at_start_(switches_in_tail(options.command_tail).on("/FULL")),
      alt_enter_toggles_(full_screen_at_start_ ||
                         switches_in_tail(options.command_tail).on("/KEYS")),
      pointer_(pointer),
      picture_(
          model_, [this]() -> const Font& { return font(); }, std::move(bell)) {}

const Font& GraphicsScreen::font() {
  if (!font_) {
    std::string why;
    font_ = std::make_unique<Font>(load_console_font(font_candidates(), why));
    if (!why.empty()) note(why);
  }
  return *font_;
}

void GraphicsScreen::note(const std::string& text) const {
  write_all(error_fd_, text + "\n");
}

void GraphicsScreen::enter() {
  graphics_ = true;
  graphics_used_ = true;
  model_.clear();
  model_.reset_palette();
  picture_.reset();
  changed_screen();
  // A window takes tens of milliseconds to open: it opens at the first look
  // at it after the switch, so that what the program sends right after the
  // switch (its first update request) goes out first and the server's
  // picture is on its way while the window opens.
  if (window_wanted(video_) && !window_ && !window_failed_) {
    window_due_ = true;
  } else {
    open_window_if_wanted();
  }
}

void GraphicsScreen::leave() {
  window_due_ = false;
  window_.reset();
  graphics_ = false;
}

void GraphicsScreen::no_window_note(const std::string& reason) const {
  note("kestrel: no window (" + reason + "); the screen is kept in memory" +
       (snapshot_path_.empty() ? " only" : " and saved to " + snapshot_path_ + " at the end") +
       (keyboard_is_terminal_ ? ". Esc Esc ends the program." : "."));
}

void GraphicsScreen::open_due_window() {
  if (!window_due_) return;
  window_due_ = false;
  open_window_if_wanted();
}

void GraphicsScreen::open_window_if_wanted() {
  if (window_ || window_failed_) return;
  if (!window_wanted(video_)) {
    window_failed_ = true;  // said once per run
    if (keyboard_is_terminal_) {
      no_window_note(video_ == VideoChoice::headless ? "KESTREL_VIDEO=headless" : "no display");
    }
    return;
  }
  std::string title = "KESTREL";
  if (desktop_name_) {
    const Bytes name = desktop_name_();
    if (!name.empty()) title += " - " + cp437_to_utf8(name.substr(0, 80));
  }
  std::string error;
  window_ = open_window(title, error);
  if (!window_) {
    window_failed_ = true;
    no_window_note(error);
    return;
  }
  window_->set_pointer_sink(&pointer_);
  window_->set_alt_enter_toggles(alt_enter_toggles_);
  if (full_screen_at_start_) window_->set_full_screen(true);
  if (pointer_shape_) window_->set_pointer_shape(pointer_shape_->shape);
  last_present_ = {};
  pump_due_ = true;
}

void GraphicsScreen::set_pointer_shape(const PointerShape& shape) {
  KeptShape& kept = pointer_shape_.emplace();
  kept.colours.assign(shape.colours.begin(), shape.colours.end());
  kept.mask.assign(shape.mask.begin(), shape.mask.end());
  kept.shape = shape;
  kept.shape.colours = kept.colours;
  kept.shape.mask = kept.mask;
  if (window_) window_->set_pointer_shape(kept.shape);
}

void GraphicsScreen::write_text(BytesView text) {
  picture_.write(text);
  changed_screen();
}

void GraphicsScreen::write_glyphs(BytesView text) {
  picture_.write_glyphs(text);
  changed_screen();
}

void GraphicsScreen::clear_text() {
  picture_.clear();
  changed_screen();
}

void GraphicsScreen::plot_point(std::int16_t column, std::int16_t row, std::int16_t colour) {
  if (!graphics_) return;
  model_.plot_point(column, row, colour);
  changed_.add(column, row, column, row);
}

void GraphicsScreen::plot_mapped_points(std::int16_t column, std::int16_t row,
                                        std::span<const std::uint8_t> pixels,
                                        const ColourTable& table) {
  if (!graphics_) return;
  const ScreenModel::RowPart part = ScreenModel::row_part(column, row, pixels.size());
  store_mapped_row(model_.pixels().data() + part.at, pixels.data() + part.from, part.count, table);
  changed_.add(column, row, column + static_cast<int>(pixels.size()) - 1, row);
}

void GraphicsScreen::fill_box(std::int16_t column1, std::int16_t row1, std::int16_t column2,
                              std::int16_t row2, std::int16_t colour) {
  if (!graphics_) return;
  model_.fill_box(column1, row1, column2, row2, colour);
  changed_.add(std::min(column1, column2), std::min(row1, row2), std::max(column1, column2),
               std::max(row1, row2));
}

void GraphicsScreen::copy_box(std::int16_t column1, std::int16_t row1, std::int16_t column2,
                              std::int16_t row2, std::int16_t to_column, std::int16_t to_row) {
  if (!graphics_) return;
  model_.copy_box(column1, row1, column2, row2, to_column, to_row);
  changed_.add(to_column, to_row, to_column + std::abs(column2 - column1),
               to_row + std::abs(row2 - row1));
}

void GraphicsScreen::set_palette(std::int16_t index, std::int32_t rgb) {
  model_.set_palette(index, rgb);
  changed_screen();
}

void GraphicsScreen::reset_palette() {
  model_.reset_palette();
  changed_screen();
}

bool GraphicsScreen::present_due(SteadyClock::time_point now) const {
  return window_ && (!changed_.empty() || window_->needs_present()) &&
         now - last_present_ >= present_interval;
}

void GraphicsScreen::present_if_due(bool force, SteadyClock::time_point now, bool more_coming) {
  open_due_window();
  if (!window_) return;
  if (!force && changed_.empty() && !window_->needs_present()) return;
  if (!force && now - last_present_ < (more_coming ? longest_hold : present_interval)) return;
  window_->present(model_, changed_.boxes());
  pump_due_ = true;
  changed_.clear();
  last_present_ = now;
}

void GraphicsScreen::pump_window(std::deque<Keystroke>& keys, bool ready) {
  open_due_window();
  if (!window_) return;
  const auto now = coarse_now();
  if (!ready && !pump_due_ && window_->poll_fd() >= 0 && now - last_pump_ < window_look_interval) {
    return;
  }
  window_->pump(keys);
  pump_due_ = false;
  last_pump_ = now;
}

std::uint8_t GraphicsScreen::keyboard_flags() const {
  return window_ ? window_->keyboard_flags() : 0;
}

int GraphicsScreen::window_fd() const {
  return window_ ? window_->poll_fd() : -1;
}

int GraphicsScreen::limit_wait(int timeout) const {
  if (!window_) return timeout;
  if (window_->poll_fd() < 0) timeout = std::min(timeout, window_poll_ms);
  if (!changed_.empty() || window_->needs_present()) {
    // A picture held back by the present interval is shown when it is due,
    // and so is a window uncovered or resized.
    const auto due = std::chrono::ceil<std::chrono::milliseconds>(last_present_ + present_interval -
                                                                  coarse_now())
                         .count();
    timeout = std::min(timeout, static_cast<int>(std::clamp<std::int64_t>(due, 1, 1000)));
  }
  return timeout;
}

bool GraphicsScreen::clipboard_present() const {
  return window_ != nullptr || (!graphics_used_ && window_wanted(video_));
}

void GraphicsScreen::set_clipboard(BytesView utf8) {
  if (!window_) return;
  window_->set_clipboard(std::string(utf8));
  // Taking the selection asks the X server, and what came meanwhile is read
  // off the connection with its answers, as when the picture is shown.
  pump_due_ = true;
}

ClipboardChange GraphicsScreen::clipboard_change(std::size_t limit) {
  ClipboardChange change;
  if (!window_ || !window_->clipboard_copied()) return change;
  std::size_t size = 0;
  std::string text = window_->clipboard_text(size);
  change.changed = true;
  change.size = size;
  if (size <= limit && text.size() == size) change.text = std::move(text);
  return change;
}

void GraphicsScreen::write_snapshot_if_due() {
  if (snapshot_path_.empty() || !graphics_used_ || snapshot_written_) return;
  snapshot_written_ = true;
  const std::string error = write_snapshot(snapshot_path_, model_);
  if (!error.empty()) {
    snapshot_failed_ = true;
    note("kestrel: snapshot " + snapshot_path_ + ": " + error);
  }
}

}  // namespace kestrel::host
