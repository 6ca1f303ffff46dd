/*
 * Builds the glyph table of the text cells from the host's console font files. Each candidate that
 * is a regular file is read whole, gunzipped if need be, and parsed into its glyph bitmaps and a
 * map from Unicode character to glyph index. The table is then filled byte by byte from the parsed
 * fonts in candidate order, so later fonts only fill the gaps earlier ones leave. A candidate that
 * fails is passed over, and its reason reaches the caller only when no font loads at all.
 */
#include "host/font.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "host/cp437.h"

namespace kestrel::host {

namespace {

std::optional<PsfFont> failure(std::string& error, const char* why) {
  error = why;
  return std::nullopt;
}

// Little-endian, read from the top byte down: 72 B5 4A 86 gives 0x864AB572. Nothing here checks
// the bounds, so the caller must know that four bytes exist at this offset.
std::uint32_t le32(std::string_view d, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i)
    v = (v << 8) | static_cast<std::uint8_t>(d[at + static_cast<std::size_t>(i)]);
  return v;
}

std::uint16_t le16(std::string_view d, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(d[at]) |
                                    static_cast<std::uint8_t>(d[at + 1]) << 8);
}

// Copies without a bounds check: both parsers first make sure that count * 16 bytes follow offset.
void read_glyphs(std::string_view d, std::size_t offset, std::size_t count, PsfFont& font) {
  font.glyphs.resize(count);
  for (std::size_t g = 0; g < count; ++g) {
    std::memcpy(font.glyphs[g].data(), d.data() + offset + g * 16, 16);
  }
}

// Where two bytes share a character, emplace keeps the lower byte. In a 512-glyph font only the
// first 256 glyphs become reachable this way.
void cp437_order(PsfFont& font) {
  for (std::size_t b = 0; b < 256 && b < font.glyphs.size(); ++b) {
    font.by_character.emplace(cp437_to_unicode(static_cast<std::uint8_t>(b)), b);
  }
}

std::optional<PsfFont> parse_psf1(std::string_view d, std::string& error) {
  if (d.size() < 4) return failure(error, "short header");
  const auto mode = static_cast<std::uint8_t>(d[2]);
  const auto height = static_cast<std::uint8_t>(d[3]);
  if (height != 16) return failure(error, "glyphs not 8 x 16");
  const std::size_t count = (mode & 0x01) ? 512 : 256;
  // With 256 glyphs the file needs at least 4 + 4096 = 4100 bytes, with 512 it needs 8196.
  if (d.size() < 4 + count * 16) return failure(error, "glyphs cut short");
  PsfFont font;
  read_glyphs(d, 4, count, font);
  if (!(mode & 0x06)) {
    cp437_order(font);
    return font;
  }
  // Per glyph: 16-bit characters, then 0xFFFE and sequences (not used), up to 0xFFFF.
  std::size_t at = 4 + count * 16;
  // A table that ends early is no error: the glyphs it does not reach just have no character.
  for (std::size_t g = 0; g < count && at + 1 < d.size(); ++g) {
    bool in_sequences = false;
    while (at + 1 < d.size()) {
      const std::uint16_t v = le16(d, at);
      at += 2;
      if (v == 0xFFFF) break;
      if (v == 0xFFFE) in_sequences = true;
      // The first glyph to claim a character keeps it, since emplace does not overwrite.
      if (!in_sequences) font.by_character.emplace(v, g);
    }
  }
  return font;
}

std::optional<PsfFont> parse_psf2(std::string_view d, std::string& error) {
  if (d.size() < 32) return failure(error, "short header");
  const std::uint32_t header_size = le32(d, 8);
  const std::uint32_t flags = le32(d, 12);
  const std::uint32_t count = le32(d, 16);
  const std::uint32_t glyph_size = le32(d, 20);
  const std::uint32_t height = le32(d, 24);
  const std::uint32_t width = le32(d, 28);
  if (width != 8 || height != 16 || glyph_size != 16) return failure(error, "glyphs not 8 x 16");
  // The header size is checked against the file before it is subtracted, so the unsigned
  // difference cannot wrap. Dividing the rest by 16 avoids a product: 4128 bytes with a 32-byte
  // header leave room for 256 glyphs.
  if (count == 0 || count > 65536 || header_size < 32 || header_size > d.size() ||
      (d.size() - header_size) / 16 < count) {
    return failure(error, "glyphs cut short");
  }
  PsfFont font;
  read_glyphs(d, header_size, count, font);
  if (!(flags & 0x01)) {
    cp437_order(font);
    return font;
  }
  // Per glyph: UTF-8 characters, then 0xFE and sequences (not used), up to 0xFF.
  std::size_t at = header_size + static_cast<std::size_t>(count) * 16;
  for (std::size_t g = 0; g < count && at < d.size(); ++g) {
    bool in_sequences = false;
    while (at < d.size()) {
      const auto b = static_cast<std::uint8_t>(d[at]);
      // 0xFF and 0xFE never occur in UTF-8, so at a character boundary they can only be markers.
      if (b == 0xFF) {
        ++at;
        break;
      }
      if (b == 0xFE) {
        in_sequences = true;
        ++at;
        continue;
      }
      const int length = b < 0x80 ? 1 : utf8_sequence_length(b);
      // A byte that starts no sequence, or one whose sequence runs past the end, is skipped
      // singly, so the loop always advances.
      if (length == 0 || at + static_cast<std::size_t>(length) > d.size()) {
        ++at;
        continue;
      }
      const std::string_view unit = d.substr(at, static_cast<std::size_t>(length));
      at += static_cast<std::size_t>(length);
      if (in_sequences) continue;
      // ASCII is stored directly because decode_utf8 takes only sequences of two to four bytes.
      if (length == 1) {
        font.by_character.emplace(b, g);
      } else if (auto c = decode_utf8(unit)) {
        font.by_character.emplace(*c, g);
      }
    }
  }
  return font;
}

// Characters a console font may hold in place of the one CP437 names.
std::vector<char32_t> look_alikes(char32_t c) {
  // Listed in order of preference: for 0x25BA, 0x25B6 is tried before 0x25B8.
  switch (c) {
    case 0x25BA:
      return {0x25B6, 0x25B8};  // black right-pointing triangle / small triangle
    case 0x25C4:
      return {0x25C0, 0x25C2};
    case 0x00A0:
      return {0x0020};
    case 0x2022:
      return {0x2219, 0x00B7};
    case 0x03B2:
      return {0x00DF};
    default:
      return {};
  }
}

// The pointer leads into the fonts' own storage and holds only while they live unchanged. The
// index needs no check, as the parsers map only glyphs they have read.
const Glyph* find_glyph(const std::vector<PsfFont>& fonts, char32_t c) {
  for (const auto& font : fonts) {
    auto it = font.by_character.find(c);
    if (it != font.by_character.end()) return &font.glyphs[it->second];
  }
  return nullptr;
}

}  // namespace

std::optional<PsfFont> parse_psf(std::string_view data, std::string& error) {
  if (data.size() >= 2 && static_cast<std::uint8_t>(data[0]) == 0x36 &&
      static_cast<std::uint8_t>(data[1]) == 0x04) {
    return parse_psf1(data, error);
  }
  if (data.size() >= 4 && le32(data, 0) == 0x864AB572) return parse_psf2(data, error);
  error = "not a PSF font";
  return std::nullopt;
}

std::optional<std::string> read_maybe_gzip(const std::string& path) {
  gzFile file = gzopen(path.c_str(), "rb");
  if (!file) return std::nullopt;
  std::string data;
  char buffer[16384];
  for (;;) {
    const int n = gzread(file, buffer, sizeof buffer);
    if (n < 0) {
      gzclose(file);
      return std::nullopt;
    }
    if (n == 0) break;
    data.append(buffer, static_cast<std::size_t>(n));
    // Tested after every chunk, so a small gzip file that expands enormously is given up soon
    // after 4 MiB.
    if (data.size() > (1u << 22)) {  // no console font is this big
      gzclose(file);
      return std::nullopt;
    }
  }
  gzclose(file);
  return data;
}

Font::Font() {
  for (int b = 0; b < 256; ++b) {
    const char32_t c = cp437_to_unicode(static_cast<std::uint8_t>(b));
    // Blank characters keep the zero rows the array starts with.
    if (c != 0x20 && c != 0xA0) glyphs_[static_cast<std::size_t>(b)].fill(0xFF);
  }
}

Font::Font(const std::vector<PsfFont>& fonts) : fallback_(false) {
  const Glyph* question = find_glyph(fonts, U'?');
  for (int b = 0; b < 256; ++b) {
    const char32_t c = cp437_to_unicode(static_cast<std::uint8_t>(b));
    const Glyph* g = find_glyph(fonts, c);
    // Look-alikes come after all fonts were asked for the exact character, so an exact match in a
    // later font beats a look-alike in an earlier one.
    for (char32_t alike : look_alikes(c)) {
      if (g) break;
      g = find_glyph(fonts, alike);
    }
    if (!g) g = question;
    // Without even a question mark the cell stays blank. The glyph is copied, so the fonts may go
    // afterwards.
    if (g) glyphs_[static_cast<std::size_t>(b)] = *g;
  }
}

std::vector<std::string> font_candidates() {
  std::vector<std::string> out;
  // An empty variable counts as unset.
  if (const char* chosen = std::getenv("KESTREL_FONT"); chosen && *chosen) out.emplace_back(chosen);
  // FullGreek-VGA16 holds the most of the PC's own glyphs (the card and
  // arrow symbols among them); Uni2 and Lat15 fill in the Latin letters it lacks.
  static const char* const names[] = {"FullGreek-VGA16.psf.gz", "Uni2-VGA16.psf.gz",
                                      "Lat15-VGA16.psf.gz", "default8x16.psf.gz"};
  static const char* const folders[] = {"/usr/share/consolefonts/", "/usr/share/kbd/consolefonts/"};
  for (const char* folder : folders) {
    for (const char* name : names)
      out.push_back(std::string(folder) + name);
  }
  return out;
}

Font load_console_font(const std::vector<std::string>& candidates, std::string& note) {
  std::vector<PsfFont> fonts;
  std::string last_error = "no font file found";
  for (const auto& path : candidates) {
    std::error_code ec;
    // A missing file leaves last_error alone, so the note names the last file that existed but
    // failed, if there was one. The error_code form keeps a failed lookup from throwing.
    if (!std::filesystem::is_regular_file(path, ec)) continue;
    auto data = read_maybe_gzip(path);
    if (!data) {
      last_error = path + ": unreadable";
      continue;
    }
    std::string error;
    if (auto font = parse_psf(*data, error)) {
      fonts.push_back(std::move(*font));
    } else {
      last_error = path + ": " + error;
    }
  }
  if (fonts.empty()) {
    note = "kestrel: no 8x16 console font (" + last_error +
           "); text on the graphics screen is shown as solid cells. Install console-setup-linux "
           "or set KESTREL_FONT to a PSF font.";
    return Font();
  }
  note.clear();
  return Font(fonts);
}

}  // namespace kestrel::host
