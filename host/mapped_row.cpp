#include "host/mapped_row.h"

#include <algorithm>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define KESTREL_WIDE_LOOKUP 1
#endif

namespace kestrel::host {

void store_mapped_row_portable(std::uint8_t* target, const std::uint8_t* pixels, std::size_t count,
                               const ColourTable& table) {
  if (table.multiplier != 0) {
    const std::uint32_t offset = table.offset;
    const std::uint32_t multiplier = table.multiplier;
    // 16-bit lanes, which the compiler fills many at a time.
    for (std::size_t i = 0; i < count; ++i) {
      const auto v = static_cast<std::uint16_t>(pixels[i] + offset);
      const auto colour =
          static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) * multiplier >> 16);
      target[i] = std::min<std::uint8_t>(colour, 15);
    }
    return;
  }
  for (std::size_t i = 0; i < count; ++i)
    target[i] = std::min<std::uint8_t>(table[pixels[i]], 15);
}

#ifdef KESTREL_WIDE_LOOKUP

bool wide_lookup_available() {
  static const bool available = __builtin_cpu_supports("avx512f") &&
                                __builtin_cpu_supports("avx512bw") &&
                                __builtin_cpu_supports("avx512vbmi");
  return available;
}

#define KESTREL_WIDE_TARGET __attribute__((target("avx512f,avx512bw,avx512vbmi")))

namespace {

struct WideTable {
  __m512i quarter[4];
};

// Two-table permutes look a byte up in 128 entries by its low 7 bits; the
// top bit picks which of the two halves of the table counts.
KESTREL_WIDE_TARGET inline __m512i look_up(const WideTable& t, __m512i v) {
  const __m512i low = _mm512_permutex2var_epi8(t.quarter[0], v, t.quarter[1]);
  const __m512i high = _mm512_permutex2var_epi8(t.quarter[2], v, t.quarter[3]);
  return _mm512_mask_blend_epi8(_mm512_movepi8_mask(v), low, high);
}

// Fewer than 64 pixels, through a mask.
KESTREL_WIDE_TARGET inline void store_part(const WideTable& t, std::uint8_t* target,
                                           const std::uint8_t* pixels, std::size_t n) {
  const __mmask64 part = (__mmask64{1} << n) - 1;
  _mm512_mask_storeu_epi8(target, part, look_up(t, _mm512_maskz_loadu_epi8(part, pixels)));
}

}  // namespace

KESTREL_WIDE_TARGET void store_mapped_row_wide(std::uint8_t* target, const std::uint8_t* pixels,
                                               std::size_t count, const ColourTable& table) {
  // The screen's rule for colours above 15 is in the table once, not in each pixel.
  const __m512i fifteen = _mm512_set1_epi8(15);
  WideTable t;
  for (std::size_t q = 0; q < 4; ++q)
    t.quarter[q] = _mm512_min_epu8(_mm512_loadu_si512(table.colour.data() + 64 * q), fifteen);
  // The pixels are read 64 at a time from a 64-byte boundary (a read across
  // two cache lines costs about twice one within a line; a store across
  // them costs far less), the row's first and last few through masks.
  const std::size_t head =
      std::min(count, (64 - reinterpret_cast<std::uintptr_t>(pixels) % 64) % 64);
  if (head > 0) store_part(t, target, pixels, head);
  std::size_t i = head;
  for (; i + 64 <= count; i += 64)
    _mm512_storeu_si512(target + i, look_up(t, _mm512_load_si512(pixels + i)));
  if (i < count) store_part(t, target + i, pixels + i, count - i);
}

#else

bool wide_lookup_available() {
  return false;
}

void store_mapped_row_wide(std::uint8_t* target, const std::uint8_t* pixels, std::size_t count,
                           const ColourTable& table) {
  store_mapped_row_portable(target, pixels, count, table);
}

#endif

void store_mapped_row(std::uint8_t* target, const std::uint8_t* pixels, std::size_t count,
                      const ColourTable& table) {
  if (wide_lookup_available()) {
    store_mapped_row_wide(target, pixels, count, table);
  } else {
    store_mapped_row_portable(target, pixels, count, table);
  }
}

}  // namespace kestrel::host
