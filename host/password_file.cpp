#include "host/password_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host/des_cipher.h"
#include "platform/wipe.h"

namespace kestrel::host {

Bytes decode_password_file(const std::array<std::uint8_t, 8>& stored) {
  std::array<std::uint8_t, 8> block = stored;
  des_ecb_decrypt(password_file_key, block);
  Bytes password;
  password.reserve(block.size());
  for (std::uint8_t b : block) {
    if (b == 0) break;
    password.push_back(static_cast<char>(b));
  }
  wipe(std::span<std::uint8_t>(block));
  return password;
}

std::array<std::uint8_t, 8> encode_password_file(BytesView password) {
  std::array<std::uint8_t, 8> block{};
  for (std::size_t i = 0; i < block.size() && i < password.size(); ++i)
    block[i] = byte_at(password, i);
  des_ecb_encrypt(password_file_key, block);
  return block;
}

std::optional<std::array<std::uint8_t, 8>> read_password_file(const std::string& path,
                                                              std::string& why) {
  why.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    why = "kestrel: cannot read the password file " + path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  std::array<std::uint8_t, 8> stored{};
  std::size_t have = 0;
  while (have < stored.size()) {
    const ssize_t n = ::read(fd, stored.data() + have, stored.size() - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      why = "kestrel: cannot read the password file " + path + ": " + std::strerror(errno);
      break;
    }
    if (n == 0) {
      why = "kestrel: the password file " + path + " is too short: it holds " +
            std::to_string(have) + " of the 8 bytes vncpasswd writes";
      break;
    }
    have += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (!why.empty()) return std::nullopt;
  return stored;
}

std::optional<std::array<std::uint8_t, 8>> password_file_from_environment(std::string& why) {
  why.clear();
  const char* path = std::getenv("KESTREL_PASSWD_FILE");
  if (!path || !*path) return std::nullopt;
  return read_password_file(path, why);
}

}  // namespace kestrel::host
