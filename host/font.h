// The 8 x 16 font of the graphics screen's text cells, indexed by CP437 byte.
//
// It is taken from the Linux console fonts of the host (PSF1 or PSF2, gzip
// or plain), never carried in this program: each byte's character is looked
// up through the fonts' Unicode tables, in the first font that has it. With no
// font at all, every character but the blank is a solid cell.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kestrel::host {

// Sixteen rows of eight pixels, the leftmost pixel in the high bit.
using Glyph = std::array<std::uint8_t, 16>;

// One console font as its file holds it.
struct PsfFont {
  std::vector<Glyph> glyphs;
  std::unordered_map<char32_t, std::size_t> by_character;  // from the Unicode table
};

// Reads an uncompressed PSF1 or PSF2 font of 8 x 16 glyphs. A font without a
// Unicode table is taken to be in CP437 order. Empty, with the reason in
// error, for anything else.
std::optional<PsfFont> parse_psf(std::string_view data, std::string& error);

// The whole file, gunzipped when it is gzip (plain files read as they are).
std::optional<std::string> read_maybe_gzip(const std::string& path);

class Font {
 public:
  // The solid-cell stand-in.
  Font();
  // Each CP437 byte from the first font that has its character (or a close
  // look-alike); a byte no font has shows as "?".
  explicit Font(const std::vector<PsfFont>& fonts);

  const Glyph& glyph(std::uint8_t byte) const { return glyphs_[byte]; }
  bool is_fallback() const { return fallback_; }

 private:
  std::array<Glyph, 256> glyphs_{};
  bool fallback_ = true;
};

// The font files tried, in order: $KESTREL_FONT when set, then the VGA-style
// fonts of the console-setup and kbd packages.
std::vector<std::string> font_candidates();

// The font from the first candidates that load; the solid stand-in when none
// does, with a note saying so (empty otherwise).
Font load_console_font(const std::vector<std::string>& candidates, std::string& note);

}  // namespace kestrel::host
