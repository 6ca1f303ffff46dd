// ServerCutText with the clipboard on ("/CLIP" and a host clipboard): the
// server's text becomes the host's, in whichever form it comes.
//
// Plain cut text (a length from 0 up, read as signed) is Latin-1, taken as
// it arrives. A negative length is the extended form: minus the size of a
// flags word and what follows it. Its caps are answered with the viewer's
// own, a request with the host's text, a peek with a notice, a notice with a
// request; a provide's data is a zlib stream of its own, inflated through a
// stream opened for that one message and closed after it, holding the text's
// 4-byte size and the text.
//
// Every size is the server's claim, never believed: a text longer than
// clipboard_limit is read through and dropped with a line under "/INFO"; data
// that is broken, cut short or inflates to more than its size says costs no
// more than its own bytes and the limit, and leaves the stream in step for
// the next message.
#pragma once

#include <cstdint>

namespace kestrel {

struct Program;

// The message's type, padding and length field are consumed; length is the
// field as it came. Consumes exactly the rest of the message.
void take_server_cut_text(Program& p, std::uint32_t length);

}  // namespace kestrel
