// DES in ECB mode, from Nettle: the one place the host uses it. Keys are
// taken as a standard DES takes them (parity bits ignored); the weak and
// semi-weak keys are used like any other, since VNC servers accept
// passwords that make them.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace kestrel::host {

using DesKey = std::array<std::uint8_t, 8>;

// Each whole 8-byte block of blocks, in place; a shorter rest stays as it is.
void des_ecb_encrypt(const DesKey& key, std::span<std::uint8_t> blocks);
void des_ecb_decrypt(const DesKey& key, std::span<std::uint8_t> blocks);

}  // namespace kestrel::host
