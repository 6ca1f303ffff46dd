// Getting server bytes into receive_buffer: every read's bytes, and the
// waits while a message is being handled.
//
// The handlers read their fields from the front of receive_buffer; these make
// sure the bytes are there first. When they already are, nothing is read,
// so the driver calls of a complete message are exactly the handlers' own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/types.h"

namespace kestrel {

struct Program;
class ReceiveBuffer;

// The most bytes a handler may ask to wait for at once: reading stops once
// more than this many wait, so waiting for more would wait for ever.
inline constexpr std::size_t max_await = 16000;

// Appends what a read brought to receive_buffer and, with the traffic dump
// on, dumps the buffer. Every read that adds bytes goes through here (the
// main loop's, the top-ups, the waits), so the dump misses none of them.
void take_in(Program& p, BytesView got);
// Whether the traffic dump ("/DEBUG") is on.
bool debug_switch_on(Program& p);
// The whole receive_buffer as text, then each byte's value, then a line end.
void debug_dump(Program& p);

// One read of at most 4096 bytes, appended, when fewer than 16000 bytes wait;
// otherwise nothing. Never repeated when it brings nothing.
void top_up_receive_buffer(Program& p);

// Makes sure n bytes (n <= max_await) wait in receive_buffer. While they do
// not, it keeps the program alive: it checks the connection (a closed one ends
// the program through the connection_closed hook), reads one piece at a time
// while 16000 bytes or fewer wait, gives the keyboard its turn (the
// keyboard_turn hook) after every read, so that Alt+Esc works while a server
// stalls or floods, and between reads that bring nothing it waits for input.
void await_bytes(Program& p, std::size_t n);
// The same wait for a caller that ends the session itself: false, with what
// did arrive still buffered, once the connection has gone before n bytes came.
bool wait_for_bytes(Program& p, std::size_t n);

// Consumes n bytes from the front of the stream, as they arrive, holding no
// more than the buffer's bound at any time.
void discard_bytes(Program& p, std::uint64_t n);

// The server's bytes as a rectangle's decoder reads them: the fields from the
// front of receive_buffer once await has made sure they are there. A decoder
// does no input of its own; the stream gives the user a turn where the
// decoder says a row begins.
class ServerStream {
 public:
  explicit ServerStream(Program& p);

  ReceiveBuffer& buffer() { return buffer_; }
  void await(std::size_t n) { await_bytes(p_, n); }
  void discard(std::uint64_t n) { discard_bytes(p_, n); }
  // Before each row of pixels: the top-up, then the session's row turn (keys
  // and pointer), so that typing goes out during a long rectangle.
  void row_turn();
  // Asks the server for the box at x, y once more, whole (a non-incremental
  // request), where the screen has no pixels to show for it.
  void ask_again(std::uint16_t x, std::uint16_t y, std::int16_t width, std::int16_t height);
  // The program, for what a decoder keeps from one rectangle to the next
  // (its inflate stream) and for the end of a session whose data cannot be
  // read any more.
  Program& program() { return p_; }

 private:
  Program& p_;
  ReceiveBuffer& buffer_;
};

}  // namespace kestrel
