/*
 * Holds the encoding lists the viewer can announce and turns a user's comma-separated names into
 * such a list. One constant array serves both as the full preferred list and, cut after its real
 * encodings, as the pseudo-encodings that end a parsed list. A single table maps names to numbers
 * in both directions.
 */
#include "rfb/encoding_list.h"

#include <algorithm>
#include <array>

#include "rfb/messages.h"

namespace kestrel {

namespace {

constexpr std::array<std::int32_t, 2> default_list = {encoding::raw, encoding::rre};

// The order here is the order announced, and the pseudo-encodings must stay together at the end.
constexpr std::array<std::int32_t, 9> preferred_list = {
    encoding::copy_rect,    encoding::zrle,      encoding::hextile,
    encoding::zlib,         encoding::rre,       encoding::raw,
    encoding::desktop_size, encoding::last_rect, encoding::extended_desktop_size};

// Must change with the list: a real encoding added without raising this would be appended to every
// parsed list as a pseudo-encoding.
constexpr std::size_t real_encodings = 6;  // the first six of preferred_list

struct Named {
  BytesView name;
  std::int32_t encoding;
};

// Names must be in lower case, because the typed word is lowered before it is compared.
constexpr std::array<Named, 6> names = {{{"raw", encoding::raw},
                                         {"copyrect", encoding::copy_rect},
                                         {"rre", encoding::rre},
                                         {"hextile", encoding::hextile},
                                         {"zlib", encoding::zlib},
                                         {"zrle", encoding::zrle}}};

Bytes lower_case(BytesView text) {
  Bytes out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

std::span<const std::int32_t> default_encodings() {
  return default_list;
}

std::span<const std::int32_t> preferred_encodings() {
  return preferred_list;
}

std::span<const std::int32_t> pseudo_encodings() {
  return std::span<const std::int32_t>(preferred_list).subspan(real_encodings);
}

std::optional<std::vector<std::int32_t>> encodings_from_list(BytesView list, Bytes& unknown) {
  std::vector<std::int32_t> out;
  for (;;) {
    const std::size_t comma = list.find(',');
    const BytesView word = list.substr(0, comma);
    const Bytes name = lower_case(word);
    const auto known =
        std::find_if(names.begin(), names.end(), [&](const Named& n) { return n.name == name; });
    if (known == names.end()) {
      // Reported as it was typed, not lowered.
      unknown = Bytes(word);
      return std::nullopt;
    }
    if (std::find(out.begin(), out.end(), known->encoding) == out.end()) {
      out.push_back(known->encoding);
    }
    // Tested after the word is handled, so "raw," still has an empty last word, which is refused,
    // as is an empty list.
    if (comma == BytesView::npos) break;
    list.remove_prefix(comma + 1);
  }
  const auto pseudo = pseudo_encodings();
  out.insert(out.end(), pseudo.begin(), pseudo.end());
  return out;
}

BytesView encoding_list_name(std::int32_t encoding) {
  for (const Named& n : names) {
    if (n.encoding == encoding) return n.name;
  }
  return {};
}

}  // namespace kestrel
