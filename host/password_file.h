// The password file that vncpasswd writes: the password's first 8 bytes,
// zero-padded, DES-encrypted under a key that every VNC implementation
// shares (so it hides the password from a glance, not from an attacker).
// KESTREL_PASSWD_FILE names one; its password is then given to the server
// without a prompt.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/types.h"

namespace kestrel::host {

// The shared key, 23 82 107 6 35 78 88 7, with each byte's bits in the order
// a standard DES takes them (VNC numbers a key byte's bits the other way).
inline constexpr std::array<std::uint8_t, 8> password_file_key = {0xE8, 0x4A, 0xD6, 0x60,
                                                                  0xC4, 0x72, 0x1A, 0xE0};

// The password held in a file's first 8 bytes: up to its first zero byte.
Bytes decode_password_file(const std::array<std::uint8_t, 8>& stored);
// The 8 bytes a file holds for a password (its first 8 bytes count).
std::array<std::uint8_t, 8> encode_password_file(BytesView password);

// The 8 bytes that hold the password in the file at path, still encrypted
// (so that no copy of the password itself lies about until it is used), or
// nothing with why set to one line for the user: the file is missing, cannot
// be read, is no regular file (a FIFO or a device is never waited on), or is
// shorter than 8 bytes. A file read that others than its owner may read
// gives one line of warning in warning.
std::optional<std::array<std::uint8_t, 8>> read_password_file(const std::string& path,
                                                              std::string& why,
                                                              std::string& warning);

// The file KESTREL_PASSWD_FILE names, as read_password_file reads it; nothing
// (why left empty) when the variable is unset or empty.
std::optional<std::array<std::uint8_t, 8>> password_file_from_environment(std::string& why,
                                                                          std::string& warning);

}  // namespace kestrel::host
