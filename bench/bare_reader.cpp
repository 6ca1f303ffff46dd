// The bare reader: the least a viewer can do with a server's stream. It
// connects to 127.0.0.1:port, speaks the client side of an RFB 3.3 handshake
// with the same messages as KESTREL, asks once for the whole screen and then
// only reads, 64 KiB at a time (as the emulated driver reads its socket), until
// the server closes. It prints the number of bytes it read after the handshake.
//
//   bare_reader [--map] [--read BYTES] PORT
//
// With --map it also does the least a viewer must do with the pixels of
// whole-screen Raw frames: each pixel value v becomes the colour (v + 8) / 17
// in a 640 x 480 array, in a loop the compiler vectorises. --read sets the
// size of each receive (4096: the driver area's size).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

[[noreturn]] void fail(const char* what) {
  std::perror(what);
  std::exit(1);
}

void read_exact(int fd, std::uint8_t* into, std::size_t n) {
  while (n > 0) {
    const ssize_t got = ::recv(fd, into, n, 0);
    if (got <= 0) fail("recv");
    into += got;
    n -= static_cast<std::size_t>(got);
  }
}

void write_all(int fd, const std::uint8_t* from, std::size_t n) {
  while (n > 0) {
    const ssize_t sent = ::send(fd, from, n, 0);
    if (sent <= 0) fail("send");
    from += sent;
    n -= static_cast<std::size_t>(sent);
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool map = false;
  std::size_t read_size = 65536;
  int arg = 1;
  for (; arg < argc - 1; ++arg) {
    const std::string option = argv[arg];
    if (option == "--map") {
      map = true;
    } else if (option == "--read" && arg + 1 < argc - 1) {
      read_size = static_cast<std::size_t>(std::strtoul(argv[++arg], nullptr, 10));
    } else {
      break;
    }
  }
  if (arg != argc - 1 || read_size == 0) {
    std::fprintf(stderr, "usage: bare_reader [--map] [--read BYTES] PORT (on 127.0.0.1)\n");
    return 2;
  }
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) fail("socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(std::atoi(argv[argc - 1])));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    fail("connect");
  }

  std::vector<std::uint8_t> buffer(std::max<std::size_t>(read_size, 4096));
  read_exact(fd, buffer.data(), 12);  // the server's version
  const std::uint8_t version[] = {'R', 'F', 'B', ' ', '0', '0', '3', '.', '0', '0', '3', '\n'};
  write_all(fd, version, sizeof version);
  read_exact(fd, buffer.data(), 4);  // security type: none is all this reader takes
  if (buffer[3] != 1) return 1;
  const std::uint8_t client_init[] = {1};
  write_all(fd, client_init, sizeof client_init);
  read_exact(fd, buffer.data(), 24);
  std::uint32_t name_length = 0;
  for (int i = 20; i < 24; ++i)
    name_length = name_length << 8 | buffer[static_cast<std::size_t>(i)];
  while (name_length > 0) {
    const std::size_t n = std::min<std::size_t>(name_length, buffer.size());
    read_exact(fd, buffer.data(), n);
    name_length -= static_cast<std::uint32_t>(n);
  }
  const std::uint8_t set_pixel_format[] = {0, 0, 0, 0, 8, 8, 0, 1, 1, 0,
                                           1, 0, 1, 0, 0, 1, 0, 0, 0, 0};
  const std::uint8_t set_encodings[] = {2, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 2};
  const std::uint8_t request[] = {3, 0, 0, 0, 0, 0, 2, 128, 1, 224};
  write_all(fd, set_pixel_format, sizeof set_pixel_format);
  write_all(fd, set_encodings, sizeof set_encodings);
  write_all(fd, request, sizeof request);

  // Where in a frame the next byte falls: its 16 header bytes, then the pixels.
  constexpr std::size_t header = 16;
  constexpr std::size_t frame = header + std::size_t{640} * 480;
  static std::array<std::uint8_t, std::size_t{640} * 480> screen{};
  std::size_t at = 0;
  std::uint64_t total = 0;
  for (;;) {
    const ssize_t got = ::recv(fd, buffer.data(), read_size, 0);
    if (got < 0) fail("recv");
    if (got == 0) break;
    total += static_cast<std::uint64_t>(got);
    if (!map) continue;
    for (std::size_t i = 0; i < static_cast<std::size_t>(got);) {
      if (at < header) {
        const std::size_t skip = std::min(header - at, static_cast<std::size_t>(got) - i);
        i += skip;
        at += skip;
        continue;
      }
      const std::size_t n = std::min(frame - at, static_cast<std::size_t>(got) - i);
      std::uint8_t* out = screen.data() + (at - header);
      const std::uint8_t* in = buffer.data() + i;
      for (std::size_t c = 0; c < n; ++c)
        out[c] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(in[c] + 8) * 3856u >> 16);
      i += n;
      at = (at + n) % frame;
    }
  }
  // One pixel of the array on standard error, so the mapping cannot be optimised away.
  if (map) std::fprintf(stderr, "%u\n", screen[static_cast<std::size_t>(total % screen.size())]);
  ::close(fd);
  std::printf("%llu\n", static_cast<unsigned long long>(total));
  return 0;
}
