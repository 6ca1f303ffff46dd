// A row of pixel values stored through its colour table, each way the host
// has (the wide registers only where the machine has them), against the
// table looked up one pixel at a time as plot_point would draw it.
#include "host/mapped_row.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "display/pixel_mapping.h"

namespace kestrel::host {
namespace {

using Store = void (*)(std::uint8_t*, const std::uint8_t*, std::size_t, const ColourTable&);

std::vector<std::pair<const char*, Store>> ways() {
  std::vector<std::pair<const char*, Store>> w = {{"portable", store_mapped_row_portable},
                                                  {"chosen", store_mapped_row}};
  if (wide_lookup_available()) w.emplace_back("wide", store_mapped_row_wide);
  return w;
}

// The tables the program uses (the divisor 17 in arithmetic, /COLOR's by
// table) and one whose colours run past 15, which the screen draws as 15.
std::vector<std::pair<const char*, ColourTable>> tables() {
  ColourTable beyond;
  for (std::size_t v = 0; v < 256; ++v)
    beyond[v] = static_cast<std::uint8_t>(255 - v);
  return {{"divisor 17", palette_mapping(17.0f).row},
          {"true colour", true_colour_mapping().row},
          {"beyond 15", beyond}};
}

TEST(MappedRow, EveryValueAtEveryLengthAndPlaceAsTheTableSays) {
  // Every pixel value, at places that start the row anywhere in a register.
  std::vector<std::uint8_t> pixels(256 + 200);
  for (std::size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = static_cast<std::uint8_t>(i * 7 + 3);
  for (const auto& [table_name, table] : tables()) {
    for (const auto& [way, store] : ways()) {
      for (const std::size_t start : {0u, 1u, 13u, 63u}) {
        for (std::size_t count = 0; count <= 256 + 130; count += (count < 140 ? 1 : 61)) {
          // A guard byte on each side shows a store beyond the row.
          std::vector<std::uint8_t> target(count + 2, 0xAA);
          store(target.data() + 1, pixels.data() + start, count, table);
          ASSERT_EQ(target.front(), 0xAA) << way << " " << table_name;
          ASSERT_EQ(target.back(), 0xAA) << way << " " << table_name << " count " << count;
          for (std::size_t i = 0; i < count; ++i) {
            const std::uint8_t v = pixels[start + i];
            ASSERT_EQ(target[1 + i], std::min<std::uint8_t>(table[v], 15))
                << way << " " << table_name << " value " << int{v} << " count " << count;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace kestrel::host
