/*
 * Converts passwords to and from an 8-byte DES block and loads such a block from a file named
 * directly or by the environment. Loading returns the block still encrypted; decode_password_file
 * turns it into text. A failed load returns no block and a reason in why, while a warning can
 * accompany a good block.
 */
#include "host/password_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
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
  // A full 8-character password has no terminator, so the block's end also stops the loop.
  for (std::uint8_t b : block) {
    if (b == 0) break;
    password.push_back(static_cast<char>(b));
  }
  wipe(std::span<std::uint8_t>(block));
  return password;
}

std::array<std::uint8_t, 8> encode_password_file(BytesView password) {
  // Zero filling marks the end of a short password: "abc" becomes three bytes and five zeros, and
  // decoding stops at the first zero. Characters past the eighth are ignored.
  std::array<std::uint8_t, 8> block{};
  for (std::size_t i = 0; i < block.size() && i < password.size(); ++i)
    block[i] = byte_at(password, i);
  des_ecb_encrypt(password_file_key, block);
  return block;
}

std::optional<std::array<std::uint8_t, 8>> read_password_file(const std::string& path,
                                                              std::string& why,
                                                              std::string& warning) {
  why.clear();
  warning.clear();
  const std::string cannot = "kestrel: cannot read the password file " + path + ": ";
  // Without O_NONBLOCK a FIFO would hold the open until a writer came, and a
  // device could wait for its line; neither is a password file anyway.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    why = cannot + std::strerror(errno);
    return std::nullopt;
  }
  struct stat st = {};
  if (::fstat(fd, &st) != 0) {
    why = cannot + std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    why = cannot + "it is not a regular file";
  }
  std::array<std::uint8_t, 8> stored{};
  std::size_t have = 0;
  // A non-empty why doubles as the failure flag: it skips reading after a failed check, and every
  // path past the open reaches the one close. Short reads add up in have, and bytes after the
  // eighth are never read.
  while (why.empty() && have < stored.size()) {
    const ssize_t n = ::read(fd, stored.data() + have, stored.size() - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      why = cannot + std::strerror(errno);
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
  if (!why.empty()) {
    wipe(std::span<std::uint8_t>(stored));
    return std::nullopt;
  }
  // As ssh says of a private key: the file hides the password from a glance
  // only, so anyone who may read it may use it.
  if (st.st_mode & (S_IRGRP | S_IROTH)) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    warning = "kestrel: warning: the password file " + path + " can be read by others (mode " +
              mode + "): chmod 600 it";
  }
  return stored;
}

std::optional<std::array<std::uint8_t, 8>> password_file_from_environment(std::string& why,
                                                                          std::string& warning) {
  why.clear();
  warning.clear();
  const char* path = std::getenv("KESTREL_PASSWD_FILE");
  // An unset or empty variable leaves why empty, which tells it apart from a failed read.
  if (!path || !*path) return std::nullopt;
  return read_password_file(path, why, warning);
}

}  // namespace kestrel::host
