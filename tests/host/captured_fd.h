// A file descriptor whose bytes a test reads back: a temporary file.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>

namespace kestrel::host::testing {

class CapturedFd {
 public:
  CapturedFd() : file_(std::tmpfile()) {}
  ~CapturedFd() {
    if (file_) std::fclose(file_);
  }
  CapturedFd(const CapturedFd&) = delete;
  CapturedFd& operator=(const CapturedFd&) = delete;

  int fd() const { return fileno(file_); }

  // Everything written so far.
  std::string text() const {
    std::string out;
    char buffer[4096];
    for (off_t at = 0;;) {
      const ssize_t n = ::pread(fd(), buffer, sizeof buffer, at);
      if (n <= 0) break;
      out.append(buffer, static_cast<std::size_t>(n));
      at += n;
    }
    return out;
  }

 private:
  std::FILE* file_;
};

}  // namespace kestrel::host::testing
