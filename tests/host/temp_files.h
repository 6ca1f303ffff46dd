// Files and folders a test makes under /tmp, removed when the test's scope
// ends: whether it reaches its end or stops at a failed assertion, nothing
// is left behind.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace kestrel::host::testing {

// A fresh empty file; with a suffix, a fresh name ending in it and no file
// yet (for a program that is to make the file itself).
struct TempFile {
  explicit TempFile(const std::string& prefix, const std::string& suffix = "") {
    std::string name = "/tmp/" + prefix + "-XXXXXX";
    const int fd = ::mkstemp(name.data());
    if (fd >= 0) ::close(fd);
    if (suffix.empty()) {
      path = name;
    } else {
      std::remove(name.c_str());
      path = name + suffix;
    }
  }
  ~TempFile() { std::remove(path.c_str()); }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  std::string path;
};

struct TempFolder {
  explicit TempFolder(const std::string& prefix) {
    std::string name = "/tmp/" + prefix + "-XXXXXX";
    if (::mkdtemp(name.data())) path = name;
  }
  ~TempFolder() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  std::string path;  // empty when no folder could be made
};

}  // namespace kestrel::host::testing
