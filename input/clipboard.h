// "/CLIP": the host's clipboard shared with the server, both ways. What the
// host copies goes to the server once per copy, as the extended clipboard's
// notice when the server takes one, otherwise as plain Latin-1 cut text; what
// the server cuts reaches the host through display/server_cut_text.h. Both
// ways the text the other side already holds is never sent back.
//
// A clipboard message may be far longer than the driver takes in one write.
// Once its first byte is out, nothing else may go out before its last (a key
// event in the middle of it would break the stream), so it is sent whole:
// while the driver has no room, the server's bytes are still read and the
// keyboard still polled (Alt+Esc ends the program, other keys wait).
#pragma once

#include <cstdint>

#include "platform/types.h"

namespace kestrel {

struct Program;

// In the ServerInit handler, before SetEncodings: the clipboard is on with
// "/CLIP" and a host that has one (a window), and then the pseudo-encoding
// of the extended clipboard is announced.
void start_clipboard(Program& p);
// Before the graphics switch: with "/CLIP" and "/INFO" but no clipboard,
// the one line that says so on the text screen.
void say_when_no_clipboard(Program& p);

// Each main-loop pass of the running state: a text newly copied on the host
// goes to the server. Longer than clipboard_limit, it is dropped with a line
// under "/INFO".
void handle_clipboard(Program& p);

// The extended form's answers, each sent whole:
// caps: the text format, every action, and the longest text taken.
void send_clipboard_caps(Program& p);
// notify: whether the host's clipboard holds text.
void send_clipboard_notify(Program& p);
// request: the server's text, please.
void send_clipboard_request(Program& p);
// provide: the host's text, compressed in a zlib stream of its own. Nothing
// when the host holds none, or the text is longer than the server takes.
void send_clipboard_provide(Program& p);

// Under "/INFO", the status line tells what became of a clipboard text (the
// next rectangle's line replaces it); without the switch nothing is shown.
void clipboard_note(Program& p, BytesView text);

// Sends all of message, in order and with nothing between its writes; see
// above for what happens while the driver has no room.
void send_whole(Program& p, BytesView message);

// The compressed payload of a provide holding the text as the wire carries
// it (rfb/clipboard_text.h); empty when no deflate stream could be had.
Bytes provide_payload(Program& p, BytesView wire_text);

}  // namespace kestrel
