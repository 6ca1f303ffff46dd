// Cut text as the two forms of the wire carry it and as the host's clipboard
// holds it. The host holds UTF-8 with LF line ends; plain cut text is Latin-1
// with LF; the extended form's text is UTF-8 with CR LF line ends and a NUL
// at its end. Server text is hostile input: whatever its bytes, what reaches
// the host is valid UTF-8 without a NUL.
#pragma once

#include "platform/types.h"

namespace kestrel {

// Plain cut text from the server for the host: each byte the character of
// that number; CR LF becomes LF; a NUL byte is dropped.
Bytes latin1_to_host(BytesView latin1);
// The host's text as plain cut text: each character beyond U+00FF, and each
// byte that is no part of a UTF-8 character, becomes '?'; CR LF becomes LF.
Bytes host_to_latin1(BytesView utf8);
// Extended text from the server for the host: up to its first NUL, CR LF as
// LF, each byte that is no part of a UTF-8 character as U+FFFD.
Bytes extended_to_host(BytesView utf8);
// The host's text for the extended form: each LF not after a CR as CR LF,
// then the NUL.
Bytes host_to_extended(BytesView utf8);

}  // namespace kestrel
