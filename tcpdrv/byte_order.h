// Conversions between numbers and byte strings shared by the driver client and
// the protocol code. None keeps state; out-of-range input raises a fault.
#pragma once

#include <cstdint>

#include "platform/types.h"

namespace kestrel {

struct FaultGuard;

// First byte x 256 + second byte (0-65535); fewer than 2 bytes: "Illegal function call".
std::int32_t be16_value(BytesView bytes);
// Two bytes, high first, of a value 0-32767; a negative value: "Illegal function call".
Bytes be16_bytes(std::int16_t value);
std::uint8_t low_byte(std::uint16_t word);
std::uint8_t high_byte(std::uint16_t word);

// Four address bytes of a dotted-quad text, or empty when it has fewer than
// three dots. Each part's value follows the number grammar of the program's
// numeric input; a value outside 0-255 raises "Illegal function call" when it
// fits 16 bits signed and "Overflow" when it does not.
Bytes ip_to_bytes(BytesView text);
// The same, with the making of each byte a step of its own under the guard:
// with faults skipped, a part that faults gives no byte and the next part is
// still made (the result then has fewer than 4 bytes). tcp_open uses this one.
Bytes ip_to_bytes(const FaultGuard& guard, BytesView text);
// The number a text begins with, in the grammar of ip_to_bytes, rounded half
// to even; far beyond 16 bits it is saturated (to +-2^40). Raises nothing.
std::int64_t rounded_number_value(BytesView text);
// The four bytes of value, least significant first, as "b1.b2.b3.b4".
Bytes bytes_to_ip(std::int32_t value);

// The decimal text of a number: a blank before it when it is 0 or more, a
// minus sign when it is negative; no trailing blank.
Bytes number_text(std::int64_t value);

}  // namespace kestrel
