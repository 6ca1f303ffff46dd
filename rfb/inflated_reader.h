// A rectangle's compressed data, inflated as it arrives.
//
// The data is the next `length` bytes of the server stream (the 32-bit count
// before it says how many). They are taken from receive_buffer as they come
// and handed to one of the platform's inflate streams; what comes out waits in
// a window of fixed size, from which the decoder reads its tiles and rows.
// Nothing is sized by what the server claims: memory stays the receive buffer
// and the window, however long the data, and however much it inflates to.
#pragma once

#include <cstdint>
#include <span>

#include "platform/types.h"
#include "program/inflate_state.h"

namespace kestrel {

struct Program;

class InflatedReader {
 public:
  // Reads `length` compressed bytes through `stream` into `window` (at most
  // inflate_window_size bytes are used of it).
  InflatedReader(Program& p, std::uint16_t stream, std::uint64_t length,
                 std::span<std::uint8_t> window);

  // Makes n inflated bytes (n <= inflate_window_size) wait in the window and
  // returns n; returns fewer, what there is, only when the rectangle's data
  // is used up or the stream failed. Waits for the server's bytes meanwhile.
  std::size_t fill(std::size_t n) {
    if (end_ - begin_ >= n) return n;
    return fill_slowly(n);
  }
  // The inflated bytes waiting, from the first not yet consumed.
  const std::uint8_t* data() const { return window_.data() + begin_; }
  std::size_t available() const { return end_ - begin_; }
  // Consumes n waiting bytes (n <= available()).
  void consume(std::size_t n) { begin_ += n; }

  // Hands every compressed byte of the rectangle not yet given to the
  // inflater, dropping what comes out, so that the stream stays in step with
  // the server's for the next rectangle; then drops what waits in the window.
  void finish();

  // The stream cannot go on: the data was no valid zlib stream, the stream
  // ended with data still to come, or the inflater made no progress.
  bool failed() const { return failed_; }
  BytesView reason() const { return reason_; }
  // Compressed bytes of the rectangle not yet handed to the inflater.
  std::uint64_t compressed_left() const { return compressed_left_; }

 private:
  std::size_t fill_slowly(std::size_t n);
  // One inflate call with what input has arrived, into the window from end_.
  // False once no more output can come (data used up, or failed).
  bool inflate_some();

  Program& p_;
  std::uint16_t stream_;
  std::uint64_t compressed_left_;
  std::span<std::uint8_t> window_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool failed_ = false;
  BytesView reason_;
};

}  // namespace kestrel
