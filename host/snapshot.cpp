#include "host/snapshot.h"

#include <fcntl.h>
#include <png.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

namespace kestrel::host {

namespace {

// The longest a snapshot waits for a FIFO's reader or a slow device to take it.
constexpr auto output_deadline = std::chrono::seconds(5);

std::string system_error(const char* what, int error) {
  return std::string(what) + ": " + std::strerror(error);
}

// The screen as PNG bytes, or empty with why set.
std::vector<std::uint8_t> encode_png(const ScreenModel& screen, std::string& why) {
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(ScreenModel::width) * ScreenModel::height *
                                3);
  const auto& palette = screen.palette();
  const auto& pixels = screen.pixels();
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    const PaletteEntry& c = palette[pixels[i]];
    rgb[i * 3 + 0] = scale_component(c.red);
    rgb[i * 3 + 1] = scale_component(c.green);
    rgb[i * 3 + 2] = scale_component(c.blue);
  }
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = ScreenModel::width;
  image.height = ScreenModel::height;
  image.format = PNG_FORMAT_RGB;
  // A snapshot is mostly taken by a script that waits for it: a quarter
  // larger, written three times faster.
  image.flags = PNG_IMAGE_FLAG_FAST;
  // One pass into room for the largest PNG the image can make: encoding is
  // most of a snapshot's time, so it is not done a second time to measure.
  png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(image);
  std::vector<std::uint8_t> png(size);
  if (png_image_write_to_memory(&image, png.data(), &size, 0, rgb.data(), 0, nullptr)) {
    png.resize(std::min<std::size_t>(png.size(), size));
  } else {
    png.clear();
  }
  if (png.empty()) {
    why = image.message[0] ? image.message : "could not be encoded";
    png_image_free(&image);
  }
  return png;
}

// Writes all of bytes to fd, waiting at most until deadline for room.
bool write_all_until(int fd, const std::vector<std::uint8_t>& bytes,
                     std::chrono::steady_clock::time_point deadline, std::string& why) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) {
      why = system_error("cannot be written", errno);
      return false;
    }
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fd, POLLOUT, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) == 0) {
      why = "cannot be written: nothing took it within 5 seconds";
      return false;
    }
  }
  return true;
}

// A FIFO, a device or the like, written through as it is: never created,
// truncated, replaced or removed.
std::string write_through(const std::string& path, const std::vector<std::uint8_t>& png) {
  const auto deadline = std::chrono::steady_clock::now() + output_deadline;
  const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    return errno == ENXIO ? "cannot be opened: nothing reads it"
                          : system_error("cannot be opened", errno);
  }
  std::string why;
  write_all_until(fd, png, deadline, why);
  if (::close(fd) != 0 && why.empty()) why = system_error("cannot be written", errno);
  return why;
}

// Where the last of a chain of symbolic links points, or the path itself
// when it is none; a link whose target is missing gives that target.
std::filesystem::path final_target(const std::filesystem::path& path, std::string& why) {
  std::filesystem::path at = path;
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code error;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(at, error))) return at;
    const std::filesystem::path to = std::filesystem::read_symlink(at, error);
    if (error) {
      why = "cannot be followed: " + error.message();
      return {};
    }
    at = to.is_absolute() ? to : at.parent_path() / to;
  }
  why = "cannot be followed: too many symbolic links";
  return {};
}

// A new or regular file: the picture goes into a file of its own beside the
// target, which then takes the target's place at once. A failure leaves the
// target as it was and removes only that file of its own.
std::string write_replacing(const std::filesystem::path& target, const struct stat* existing,
                            const std::vector<std::uint8_t>& png) {
  const std::filesystem::path folder =
      target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  std::random_device seed;
  std::mt19937 random(seed());
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temporary = (folder / ("." + target.filename().string() + "." +
                           std::to_string(random() % 1000000) + ".tmp"))
                    .string();
    // Created as the target would be: 0666 less the umask.
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return system_error("cannot be written", errno);
  }
  if (fd < 0) return "cannot be written: no free name for a temporary file";
  std::string why;
  if (existing) {
    // The file keeps its mode and, where that is allowed, its owner (else it
    // is the writer's, as a new file is).
    ::fchmod(fd, existing->st_mode & 07777);
    const int owner_kept = ::fchown(fd, existing->st_uid, existing->st_gid);
    static_cast<void>(owner_kept);
  }
  write_all_until(fd, png, std::chrono::steady_clock::now() + output_deadline, why);
  if (why.empty() && ::fsync(fd) != 0) why = system_error("cannot be written", errno);
  if (::close(fd) != 0 && why.empty()) why = system_error("cannot be written", errno);
  if (why.empty() && ::rename(temporary.c_str(), target.c_str()) != 0) {
    why = system_error("cannot be written", errno);
  }
  if (!why.empty()) ::unlink(temporary.c_str());
  return why;
}

}  // namespace

std::string write_snapshot(const std::string& path, const ScreenModel& screen) {
  std::string why;
  const std::vector<std::uint8_t> png = encode_png(screen, why);
  if (png.empty()) return why;
  struct stat st = {};
  const bool exists = ::stat(path.c_str(), &st) == 0;
  if (exists) {
    if (S_ISDIR(st.st_mode)) return "cannot be written: it is a folder";
    if (!S_ISREG(st.st_mode)) return write_through(path, png);
  } else if (errno != ENOENT) {
    return system_error("cannot be written", errno);
  }
  // A symbolic link stays, and the file it names gets the picture.
  const std::filesystem::path target = final_target(path, why);
  if (!why.empty()) return why;
  return write_replacing(target, exists ? &st : nullptr, png);
}

}  // namespace kestrel::host
