/*
 * Answers the program's driver calls from a prepared stream and stores mapped pixel rows in the
 * screen model. Reads and status share one position in the stream, which serve() rewinds.
 */
#include "bench/bench_platform.h"

#include <algorithm>
#include <cstring>

#include "host/mapped_row.h"
#include "program/driver_state.h"

namespace kestrel::bench {

void BenchPlatform::software_interrupt(std::uint8_t vector, const RegisterBlock& in,
                                       RegisterBlock& out) {
  // Registers a call does not set come back as they went in, as do all of them for another vector.
  out = in;
  if (vector != default_driver_vector) return;
  out.dx = static_cast<std::uint16_t>(in.dx & 0xFF00);  // DL 0: no error
  switch (in.ax) {
    case driver_function::detect:
      out.ax = 0;
      out.es = driver_segment;
      out.di = 0;
      break;
    case driver_function::read: {
      // Stops the copy at the end of the 64 KiB segment: DI 0xFF00 with CX 0x0200 leaves room for
      // 256 bytes. A drained stream gives AX 0.
      const std::size_t room = std::min<std::size_t>(in.cx, data_.size() - in.di);
      const std::size_t n = std::min(room, stream_.size() - served_);
      std::memcpy(data_.data() + in.di, stream_.data() + served_, n);
      served_ += n;
      ++reads;
      out.ax = static_cast<std::uint16_t>(n);
      break;
    }
    case driver_function::write:
      bytes_written += in.cx;
      out.ax = in.cx;
      break;
    case driver_function::status:
      out.dx = static_cast<std::uint16_t>(connection_state::established << 8);
      // AX holds 16 bits, so 70000 bytes left are reported as 65535.
      out.ax = static_cast<std::uint16_t>(std::min<std::size_t>(stream_.size() - served_, 0xFFFF));
      break;
    default:
      break;
  }
}

void BenchPlatform::plot_mapped_points(std::int16_t column, std::int16_t row,
                                       std::span<const std::uint8_t> pixels,
                                       const ColourTable& table) {
  // The part pairs a start in the screen with one in the pixels, so both advance together.
  const ScreenModel::RowPart part = ScreenModel::row_part(column, row, pixels.size());
  host::store_mapped_row(screen.pixels().data() + part.at, pixels.data() + part.from, part.count,
                         table);
}

}  // namespace kestrel::bench
