// The frame server: an RFB 3.3 server on 127.0.0.1 that streams whole Raw
// frames as fast as its one client reads them, so that the client, never the
// server, sets the pace. Written in C++ because a sender in Python used most
// of a core and its rate moved by a factor of three between rounds, which hid
// the difference between two fast readers. The frames go out with sendfile
// from a memory file, so the kernel passes their pages to the socket without
// copying them first: the reader's copy out of the socket is then the only
// one, and the server needs well under a core whatever the reader's pace.
//
//   frame_server PIXELS SECONDS [WIDTH HEIGHT]
//
// PIXELS is a file of WIDTH x HEIGHT bytes (640 x 480 by default), one per
// pixel: the frame a client at 8 bits per pixel receives. A client that asks
// for 16 or 32 bits gets each byte repeated. The server prints "port N" as
// soon as it listens (a free port below 32768, which the viewer's port prompt
// takes), "streaming T" when the first frame goes out after the client's
// first whole-screen request, and at the end one JSON object: the frames
// sent, when each was handed to the kernel (CLOCK_MONOTONIC seconds, the
// clock of Python's time.monotonic), when the client closed, the requests and
// key events it sent, and the server's own CPU time. It stops streaming after
// SECONDS, shuts its side down and waits up to 10 s for the client to close.
//
//   frame_server --replay INIT FIRST REPEAT SECONDS
//
// replays a recorded session instead: INIT is the recording's ServerInit,
// sent as this server's; after the client's first whole-screen request FIRST
// (the server messages that followed it) goes out once, then REPEAT (the same
// messages made to follow on from themselves: a compressed stream goes on
// without a second header) again and again until SECONDS have passed, each as
// fast as the client reads. "frames" and "sent_at" are then the passes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "frame_server: %s: %s\n", what, std::strerror(errno));
  std::exit(1);
}

double now() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

bool read_exact(int fd, std::uint8_t* into, std::size_t n) {
  while (n > 0) {
    const ssize_t got = ::recv(fd, into, n, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    into += got;
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

// The whole of a memory file, from its start, into the socket.
bool send_file(int fd, int file, std::size_t n) {
  off_t offset = 0;
  while (static_cast<std::size_t>(offset) < n) {
    const ssize_t sent = ::sendfile(fd, file, &offset, n - static_cast<std::size_t>(offset));
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
  }
  return true;
}

bool write_all(int fd, const std::uint8_t* from, std::size_t n) {
  while (n > 0) {
    const ssize_t sent = ::send(fd, from, n, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    from += sent;
    n -= static_cast<std::size_t>(sent);
  }
  return true;
}

void put16(std::vector<std::uint8_t>& out, unsigned v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  put16(out, v >> 16);
  put16(out, v & 0xFFFF);
}

int listen_low_port(int& port) {
  std::mt19937 rng(static_cast<unsigned>(::getpid() ^ static_cast<unsigned>(std::time(nullptr))));
  for (int attempt = 0; attempt < 500; ++attempt) {
    const int candidate = 20000 + static_cast<int>(rng() % 12000);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) fail("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(candidate));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        ::listen(fd, 1) == 0) {
      port = candidate;
      return fd;
    }
    ::close(fd);
  }
  fail("no free port below 32768 on 127.0.0.1");
}

// What the client says, read on a thread of its own while frames go out.
struct ClientSide {
  std::atomic<int> bits_per_pixel{8};
  std::atomic<bool> full_request{false};
  std::atomic<bool> closed{false};
  std::atomic<long> requests{0};
  std::atomic<long> incremental_requests{0};
  std::mutex mutex;
  std::vector<double> key_times;
  double closed_at = 0;

  void read_messages(int fd) {
    std::uint8_t buffer[4096];
    for (;;) {
      std::uint8_t kind = 0;
      if (!read_exact(fd, &kind, 1)) break;
      bool ok = true;
      switch (kind) {
        case 0:  // SetPixelFormat
          ok = read_exact(fd, buffer, 19);
          if (ok) bits_per_pixel = buffer[3];
          break;
        case 2: {  // SetEncodings
          ok = read_exact(fd, buffer, 3);
          const std::size_t count = static_cast<std::size_t>(buffer[1] << 8 | buffer[2]);
          for (std::size_t left = 4 * count; ok && left > 0;) {
            const std::size_t n = std::min(left, sizeof buffer);
            ok = read_exact(fd, buffer, n);
            left -= n;
          }
          break;
        }
        case 3:  // FramebufferUpdateRequest
          ok = read_exact(fd, buffer, 9);
          if (ok) {
            ++requests;
            if (buffer[0]) {
              ++incremental_requests;
            } else {
              full_request = true;
            }
          }
          break;
        case 4: {  // KeyEvent
          ok = read_exact(fd, buffer, 7);
          const double t = now();
          std::lock_guard lock(mutex);
          key_times.push_back(t);
          break;
        }
        case 5:  // PointerEvent
          ok = read_exact(fd, buffer, 5);
          break;
        case 6: {  // ClientCutText
          ok = read_exact(fd, buffer, 7);
          std::uint32_t left = static_cast<std::uint32_t>(buffer[3]) << 24 |
                               static_cast<std::uint32_t>(buffer[4]) << 16 |
                               static_cast<std::uint32_t>(buffer[5]) << 8 | buffer[6];
          while (ok && left > 0) {
            const std::size_t n = std::min<std::size_t>(left, sizeof buffer);
            ok = read_exact(fd, buffer, n);
            left -= static_cast<std::uint32_t>(n);
          }
          break;
        }
        default:
          std::fprintf(stderr, "frame_server: client message %d not understood\n", kind);
          ok = false;
          break;
      }
      if (!ok) break;
    }
    closed_at = now();
    closed = true;
  }
};

std::vector<std::uint8_t> read_file(const char* path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) fail(path);
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(file)),
                                   std::istreambuf_iterator<char>());
}

// The bytes in a memory file, for sendfile.
int memory_file(const std::vector<std::uint8_t>& bytes) {
  const int memory = ::memfd_create("stream", MFD_CLOEXEC);
  if (memory < 0 ||
      ::write(memory, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    fail("memfd");
  }
  return memory;
}

}  // namespace

int main(int argc, char** argv) {
  const bool replay = argc == 6 && std::string(argv[1]) == "--replay";
  if (argc != 3 && argc != 5 && !replay) {
    std::fprintf(stderr,
                 "usage: frame_server PIXELS SECONDS [WIDTH HEIGHT]\n"
                 "       frame_server --replay INIT FIRST REPEAT SECONDS\n");
    return 2;
  }
  const double seconds = std::atof(argv[replay ? 5 : 2]);
  const std::vector<std::uint8_t> recorded_init =
      replay ? read_file(argv[2]) : std::vector<std::uint8_t>();
  const std::vector<std::uint8_t> first_pass =
      replay ? read_file(argv[3]) : std::vector<std::uint8_t>();
  const std::vector<std::uint8_t> repeat_pass =
      replay ? read_file(argv[4]) : std::vector<std::uint8_t>();
  if (replay && (recorded_init.size() < 24 || repeat_pass.empty())) {
    std::fprintf(stderr, "frame_server: no ServerInit in %s or nothing to repeat in %s\n", argv[2],
                 argv[4]);
    return 2;
  }
  const int width = argc == 5 ? std::atoi(argv[3]) : 640;
  const int height = argc == 5 ? std::atoi(argv[4]) : 480;
  const std::vector<std::uint8_t> pixels =
      replay ? std::vector<std::uint8_t>(static_cast<std::size_t>(width * height))
             : read_file(argv[1]);
  if (pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
    std::fprintf(stderr, "frame_server: %s holds %zu bytes, not %d x %d\n", argv[1], pixels.size(),
                 width, height);
    return 2;
  }

  int port = 0;
  const int listener = listen_low_port(port);
  std::printf("port %d\n", port);
  std::fflush(stdout);

  pollfd waiting{listener, POLLIN, 0};
  if (::poll(&waiting, 1, 60000) != 1) fail("no client within 60 s");
  const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) fail("accept");
  ::close(listener);
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);

  // The handshake: version 3.3, no authentication, an 8-bit true-colour desktop.
  std::uint8_t buffer[64];
  const std::uint8_t version[] = {'R', 'F', 'B', ' ', '0', '0', '3', '.', '0', '0', '3', '\n'};
  if (!write_all(fd, version, sizeof version) || !read_exact(fd, buffer, 12)) fail("version");
  std::vector<std::uint8_t> hello;
  put32(hello, 1);
  if (!write_all(fd, hello.data(), hello.size()) || !read_exact(fd, buffer, 1)) fail("security");
  const std::string name = "stream";
  std::vector<std::uint8_t> init;
  put16(init, static_cast<unsigned>(width));
  put16(init, static_cast<unsigned>(height));
  for (const unsigned b : {8u, 8u, 0u, 1u})
    init.push_back(static_cast<std::uint8_t>(b));
  put16(init, 7);
  put16(init, 7);
  put16(init, 3);
  for (const unsigned b : {0u, 3u, 6u, 0u, 0u, 0u})
    init.push_back(static_cast<std::uint8_t>(b));
  put32(init, static_cast<std::uint32_t>(name.size()));
  init.insert(init.end(), name.begin(), name.end());
  if (replay) init = recorded_init;
  if (!write_all(fd, init.data(), init.size())) fail("ServerInit");

  ClientSide client;
  std::thread reader([&] { client.read_messages(fd); });
  while (!client.full_request && !client.closed) {
    ::usleep(200);
  }

  // One frame per pixel size, built once, each in a memory file of its own.
  auto frame_for = [&](int bits) {
    const std::size_t bytes = static_cast<std::size_t>(std::max(bits, 8) / 8);
    std::vector<std::uint8_t> frame;
    put16(frame, 0);  // FramebufferUpdate, padding
    put16(frame, 1);
    put16(frame, 0);
    put16(frame, 0);
    put16(frame, static_cast<unsigned>(width));
    put16(frame, static_cast<unsigned>(height));
    put32(frame, 0);  // Raw
    frame.reserve(frame.size() + pixels.size() * bytes);
    for (const std::uint8_t v : pixels)
      frame.insert(frame.end(), bytes, v);
    const int memory = ::memfd_create("frame", MFD_CLOEXEC);
    if (memory < 0 ||
        ::write(memory, frame.data(), frame.size()) != static_cast<ssize_t>(frame.size())) {
      fail("memfd");
    }
    return std::pair<int, std::size_t>(memory, frame.size());
  };
  std::vector<std::pair<int, std::size_t>> frames(5, {-1, 0});
  std::vector<double> sent_at;
  sent_at.reserve(200000);
  const double started = now();
  std::printf("streaming %.9f\n", started);
  std::fflush(stdout);
  const double deadline = started + seconds;
  bool broken = false;
  if (replay) {
    const int first = memory_file(first_pass);
    const int repeat = memory_file(repeat_pass);
    broken = !send_file(fd, first, first_pass.size());
    if (!broken) sent_at.push_back(now());
    while (!broken && !client.closed && now() < deadline) {
      broken = !send_file(fd, repeat, repeat_pass.size());
      if (!broken) sent_at.push_back(now());
    }
  }
  while (!replay && !client.closed && now() < deadline) {
    const std::size_t which = static_cast<std::size_t>(client.bits_per_pixel.load()) / 8;
    auto& frame = frames[std::min<std::size_t>(which, 4)];
    if (frame.first < 0) frame = frame_for(client.bits_per_pixel);
    if (!send_file(fd, frame.first, frame.second)) {
      broken = true;
      break;
    }
    sent_at.push_back(now());
  }
  const double played = now();
  ::shutdown(fd, SHUT_WR);
  for (int i = 0; i < 10000 && !client.closed; ++i)
    ::usleep(1000);
  if (!client.closed) ::shutdown(fd, SHUT_RD);
  reader.join();
  ::close(fd);

  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
  std::printf(R"({"frames": %zu, "started": %.9f, "played": %.9f, "ended": %.9f,)", sent_at.size(),
              started, played, client.closed_at);
  std::printf(R"( "broken": %s, "bits_per_pixel": %d, "requests": %ld,)", broken ? "true" : "false",
              client.bits_per_pixel.load(), client.requests.load());
  std::printf(R"( "incremental_requests": %ld, "cpu_s": %.6f, "key_times": [)",
              client.incremental_requests.load(), cpu);
  for (std::size_t i = 0; i < client.key_times.size(); ++i)
    std::printf("%s%.9f", i ? ", " : "", client.key_times[i]);
  std::printf("], \"sent_at\": [");
  for (std::size_t i = 0; i < sent_at.size(); ++i)
    std::printf("%s%.9f", i ? ", " : "", sent_at[i]);
  std::printf("]}\n");
  return 0;
}
