/*
 * Turns a server's clipboard message into host clipboard text or a reply. take_server_cut_text
 * splits on the sign of the length: take_plain gathers Latin-1 text, while take_extended reads a
 * flags word and picks one action. Both text paths end in give_to_host, which also keeps the text
 * in p.clipboard. Each path has to consume exactly the announced bytes, dropped ones included,
 * because the next message is read from the same receive_buffer.
 */
#include "display/server_cut_text.h"

#include <algorithm>
#include <string>

#include "input/clipboard.h"
#include "program/program.h"
#include "rfb/clipboard_text.h"
#include "rfb/incoming.h"
#include "rfb/inflated_reader.h"
#include "rfb/messages.h"

namespace kestrel {

namespace {

constexpr std::size_t flags_size = 4;
constexpr std::size_t text_size_size = 4;
constexpr std::uint32_t actions = clipboard_flag::caps | clipboard_flag::request |
                                  clipboard_flag::peek | clipboard_flag::notify |
                                  clipboard_flag::provide;

// The platform gets the text before the move into p.clipboard.text; after the move, text no longer
// reliably holds it.
void give_to_host(Program& p, Bytes text) {
  // An empty text would only wipe what the host holds.
  if (text.empty()) return;
  p.platform.set_clipboard(text);
  p.clipboard.text = std::move(text);
  p.clipboard.has_text = true;
}

void too_long(Program& p, std::uint64_t size) {
  clipboard_note(p, "Clipboard: the server's text of " + std::to_string(size) +
                        " bytes is over 1 MiB; dropped.");
}

void take_plain(Program& p, std::uint32_t length) {
  // The claim is checked before a byte is stored, so an oversized length costs no memory.
  if (length > clipboard_limit) {
    discard_bytes(p, length);
    too_long(p, length);
    return;
  }
  ReceiveBuffer& buffer = p.session.receive_buffer;
  Bytes latin1;
  // Takes whatever has arrived and waits only when the buffer is empty, so n is at least 1 and the
  // loop advances. With length 5000 and 1460 bytes buffered, 1460 are taken and 3540 stay due.
  for (std::size_t left = length; left > 0;) {
    if (buffer.empty()) await_bytes(p, 1);
    const std::size_t n = std::min(left, buffer.size());
    latin1.append(buffer.view(0, n));
    buffer.remove(n);
    left -= n;
  }
  give_to_host(p, latin1_to_host(latin1));
}

// The server's capabilities: its flags, then a 4-byte size limit for each
// format it names, in the order of their bits.
void take_caps(Program& p, std::uint32_t flags, std::uint32_t left) {
  ReceiveBuffer& buffer = p.session.receive_buffer;
  ClipboardState& c = p.clipboard;
  c.server_caps = true;
  c.server_flags = flags;
  c.server_text_limit = 0;
  // The text limit is read as the first size. With left 12, 4 bytes are read here and the other 8
  // discarded below; without room for it the limit stays 0.
  if ((flags & clipboard_flag::text) && left >= 4) {
    await_bytes(p, 4);
    c.server_text_limit = buffer.u32();
    left -= 4;
  }
  discard_bytes(p, left);
  send_clipboard_caps(p);
}

void take_provide(Program& p, std::uint32_t flags, std::uint32_t left) {
  if (!(flags & clipboard_flag::text)) {
    discard_bytes(p, left);  // only formats the viewer has no use for
    return;
  }
  const std::uint16_t stream = p.platform.inflate_open();
  if (stream == 0) {
    discard_bytes(p, left);
    clipboard_note(p, "Clipboard: no inflate stream could be had; the server's text is dropped.");
    return;
  }
  // The reader may draw on left compressed bytes; what it has not used is compressed_left(), which
  // each exit below discards before closing the stream.
  InflatedReader reader(p, stream, left, p.display.inflating.window);
  Bytes text;
  bool whole = false;
  if (reader.fill(text_size_size) == text_size_size) {
    const std::uint8_t* b = reader.data();
    // The size is big-endian: bytes 0, 0, 1, 2 give 258.
    const std::uint32_t size = static_cast<std::uint32_t>(b[0]) << 24 |
                               static_cast<std::uint32_t>(b[1]) << 16 |
                               static_cast<std::uint32_t>(b[2]) << 8 | b[3];
    reader.consume(text_size_size);
    if (size > clipboard_limit) {
      discard_bytes(p, reader.compressed_left());
      p.platform.inflate_close(stream);
      too_long(p, size);
      return;
    }
    // Only as much as the size says is inflated: a stream that would give
    // more is never run further.
    while (text.size() < size) {
      // A request never exceeds the window, so longer texts come in several pieces.
      const std::size_t want = std::min<std::size_t>(size - text.size(), inflate_window_size);
      const std::size_t got = reader.fill(want);
      if (got == 0) break;
      text.append(reinterpret_cast<const char*>(reader.data()), got);
      reader.consume(got);
    }
    // A size of 100 with only 60 bytes inflated is not whole, and none of it reaches the host.
    whole = text.size() == size;
  }
  const Bytes reason(reader.failed() ? reader.reason() : BytesView("the data ended early"));
  discard_bytes(p, reader.compressed_left());
  p.platform.inflate_close(stream);
  if (!whole) {
    clipboard_note(p,
                   "Clipboard: the server's text could not be inflated: " + reason + "; dropped.");
    return;
  }
  give_to_host(p, extended_to_host(text));
}

void take_extended(Program& p, std::uint32_t size) {
  ReceiveBuffer& buffer = p.session.receive_buffer;
  if (size < flags_size) {
    discard_bytes(p, size);  // no room for its flags: nothing it could say
    return;
  }
  await_bytes(p, flags_size);
  const std::uint32_t flags = buffer.u32();
  const std::uint32_t left = size - static_cast<std::uint32_t>(flags_size);
  // One action a message; should a server set more, the lowest counts.
  const std::uint32_t action = flags & actions & (0u - (flags & actions));
  // These two handlers consume left themselves, so they return before the discard below, which
  // would otherwise eat into the next message.
  switch (action) {
    case clipboard_flag::caps:
      take_caps(p, flags, left);
      return;
    case clipboard_flag::provide:
      take_provide(p, flags, left);
      return;
    default:
      break;
  }
  discard_bytes(p, left);
  switch (action) {
    case clipboard_flag::request:
      if (flags & clipboard_flag::text) send_clipboard_provide(p);
      break;
    case clipboard_flag::peek:
      send_clipboard_notify(p);
      break;
    case clipboard_flag::notify:
      if (flags & clipboard_flag::text) send_clipboard_request(p);
      break;
    default:
      break;
  }
}

}  // namespace

void take_server_cut_text(Program& p, std::uint32_t length) {
  if (static_cast<std::int32_t>(length) < 0) {
    // Unsigned negation recovers the size: 0xFFFFFFF4 is -12 as signed, so 12 bytes follow, 4 of
    // them flags.
    take_extended(p, 0u - length);
  } else {
    take_plain(p, length);
  }
}

}  // namespace kestrel
