#include "host/des_cipher.h"

#include <nettle/des.h>

#include "platform/wipe.h"

namespace kestrel::host {

namespace {

std::size_t whole_blocks(std::span<std::uint8_t> blocks) {
  return blocks.size() - blocks.size() % DES_BLOCK_SIZE;
}

void wipe_schedule(des_ctx& ctx) {
  wipe(std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(&ctx), sizeof ctx));
}

}  // namespace

void des_ecb_encrypt(const DesKey& key, std::span<std::uint8_t> blocks) {
  des_ctx ctx;
  // Returns 0 for a weak key, but the schedule is set all the same.
  static_cast<void>(des_set_key(&ctx, key.data()));
  // ECB: Nettle's block function runs over as many blocks as it is given.
  des_encrypt(&ctx, whole_blocks(blocks), blocks.data(), blocks.data());
  wipe_schedule(ctx);
}

void des_ecb_decrypt(const DesKey& key, std::span<std::uint8_t> blocks) {
  des_ctx ctx;
  static_cast<void>(des_set_key(&ctx, key.data()));
  des_decrypt(&ctx, whole_blocks(blocks), blocks.data(), blocks.data());
  wipe_schedule(ctx);
}

}  // namespace kestrel::host
