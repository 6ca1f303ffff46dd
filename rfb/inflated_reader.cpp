#include "rfb/inflated_reader.h"

#include <algorithm>
#include <cstring>

#include "program/program.h"
#include "rfb/incoming.h"

namespace kestrel {

InflatedReader::InflatedReader(Program& p, std::uint16_t stream, std::uint64_t length,
                               std::span<std::uint8_t> window)
    : p_(p),
      stream_(stream),
      compressed_left_(length),
      window_(window.first(std::min(window.size(), inflate_window_size))) {}

std::size_t InflatedReader::fill_slowly(std::size_t n) {
  n = std::min(n, window_.size());
  if (begin_ + n > window_.size()) {
    // Slide the waiting bytes to the front to make room behind them.
    const std::size_t waiting = available();
    std::memmove(window_.data(), window_.data() + begin_, waiting);
    begin_ = 0;
    end_ = waiting;
  }
  while (available() < n) {
    if (!inflate_some()) break;
  }
  return std::min(n, available());
}

bool InflatedReader::inflate_some() {
  if (failed_) return false;
  ReceiveBuffer& buffer = p_.session.receive_buffer;
  if (compressed_left_ > 0) {
    if (buffer.empty()) {
      await_bytes(p_, 1);
    } else if (buffer.size() < compressed_left_) {
      top_up_receive_buffer(p_);
    }
  }
  // As much as lies in one piece in the buffer; the rest on the next call.
  const auto given =
      static_cast<std::size_t>(std::min<std::uint64_t>(compressed_left_, buffer.run()));
  const std::span<const std::uint8_t> input(buffer.data(given), given);
  const std::span<std::uint8_t> output = window_.subspan(end_);
  const InflateResult r = p_.platform.inflate(stream_, input, output);
  // Never believe a count beyond what was offered.
  const std::size_t consumed = std::min(r.consumed, given);
  const std::size_t produced = std::min(r.produced, output.size());
  buffer.remove(consumed);
  compressed_left_ -= consumed;
  end_ += produced;
  if (r.status == InflateStatus::failed) {
    failed_ = true;
    reason_ = r.reason.empty() ? BytesView("the data is corrupt") : r.reason;
    return false;
  }
  if (r.status == InflateStatus::ended && compressed_left_ > 0) {
    // An ended stream takes no more, and the server's next bytes are meant
    // for it: nothing after this could be understood.
    failed_ = true;
    reason_ = "the compressed stream ended early";
    return false;
  }
  if (consumed == 0 && produced == 0) {
    // With input and room both there, an inflater always moves; without
    // input, the data is used up and what it held has all come out.
    if (given == 0 && compressed_left_ == 0) return false;
    if (given > 0) {
      failed_ = true;
      reason_ = "the inflater took no more data";
      return false;
    }
  }
  return true;
}

void InflatedReader::finish() {
  // Whatever the decoder left is dropped; then every byte still to come goes
  // through, and what it holds comes out, until a call leaves room unused.
  for (;;) {
    begin_ = end_ = 0;
    if (!inflate_some()) break;
    if (compressed_left_ == 0 && end_ < window_.size()) break;
  }
  begin_ = end_ = 0;
}

}  // namespace kestrel
