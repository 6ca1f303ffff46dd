#include "host/snapshot.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include "tests/host/temp_files.h"

namespace kestrel::host {
namespace {

// The same scaling, written another way: the nearest 8-bit value.
int reference_component(int c) {
  return static_cast<int>(std::lround(c * 255.0 / 63.0));
}

TEST(Snapshot, ComponentScalingOverAllSixBitValues) {
  for (int c = 0; c < 64; ++c) {
    EXPECT_EQ(scale_component(static_cast<std::uint8_t>(c)), reference_component(c)) << c;
  }
  EXPECT_EQ(scale_component(0), 0);
  EXPECT_EQ(scale_component(63), 255);
}

// A fresh name for a picture the test writes.
struct TempPath : testing::TempFile {
  TempPath() : TempFile("kestrel-snapshot", ".png") {}
};

TEST(Snapshot, WrittenPngReadsBackAsTheScreen) {
  ScreenModel screen;
  screen.fill_box(10, 20, 629, 459, 4);
  screen.plot_point(0, 0, 15);
  screen.plot_point(639, 479, 1);
  screen.set_palette(4, 63 + 256 * 32 + 65536 * 1);  // red 63, green 32, blue 1
  TempPath file;
  ASSERT_EQ(write_snapshot(file.path, screen), "");

  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, file.path.c_str())) << image.message;
  EXPECT_EQ(image.width, 640u);
  EXPECT_EQ(image.height, 480u);
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) << image.message;

  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) {
      const PaletteEntry& c = screen.palette()[screen.pixel(x, y)];
      const std::size_t at = (static_cast<std::size_t>(y) * 640 + static_cast<std::size_t>(x)) * 3;
      ASSERT_EQ(rgb[at], reference_component(c.red)) << x << "," << y;
      ASSERT_EQ(rgb[at + 1], reference_component(c.green)) << x << "," << y;
      ASSERT_EQ(rgb[at + 2], reference_component(c.blue)) << x << "," << y;
    }
  }
  EXPECT_EQ(rgb[(20 * 640 + 10) * 3 + 1], 130);  // green 32 -> 130
}

TEST(Snapshot, UnwritablePathSaysWhy) {
  ScreenModel screen;
  EXPECT_NE(write_snapshot("/nonexistent-dir/x.png", screen), "");
}

// What a file holds, or "" when it cannot be read as a file.
std::string contents(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return "";
  std::string out;
  char chunk[4096];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;)
    out.append(chunk, n);
  std::fclose(f);
  return out;
}

bool is_screen_png(const std::string& bytes) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return false;
  const bool whole = image.width == 640 && image.height == 480;
  png_image_free(&image);
  return whole;
}

mode_t kind_of(const std::string& path) {
  struct stat st = {};
  return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

struct Folder {
  Folder() {
    char name[] = "/tmp/kestrel-snapshot-dir-XXXXXX";
    path = ::mkdtemp(name) ? name : "";
  }
  ~Folder() { std::filesystem::remove_all(path); }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(path))
      out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  std::string path;
};

// Whatever the path names, a snapshot that cannot be written leaves it as it
// was: a FIFO nobody reads, a device that takes nothing, a folder. Names that
// lead to a file get the picture, links staying links; nothing else is left
// behind in the folder.
TEST(Snapshot, NothingThePathNamesIsRemovedAndNoTemporaryFileStays) {
  const ScreenModel screen;
  struct Case {
    const char* name;
    std::function<void(const std::string& dir)> make;   // the target's folder, made ready
    const char* path;                                   // in the folder
    const char* fails;                                  // empty: written
    std::vector<std::pair<const char*, mode_t>> after;  // every name in the folder, as it is then
  };
  auto file = [](const std::string& at, const char* text, mode_t mode) {
    std::FILE* f = std::fopen(at.c_str(), "wb");
    std::fputs(text, f);
    std::fclose(f);
    ::chmod(at.c_str(), mode);
  };
  const Case cases[] = {
      {"a new file", [](const std::string&) {}, "shot.png", "", {{"shot.png", S_IFREG}}},
      {"a file replaced",
       [&](const std::string& d) { file(d + "/shot.png", "old", 0640); },
       "shot.png",
       "",
       {{"shot.png", S_IFREG}}},
      {"a link to a file",
       [&](const std::string& d) {
         file(d + "/real.png", "old", 0644);
         ::symlink("real.png", (d + "/shot.png").c_str());
       },
       "shot.png",
       "",
       {{"real.png", S_IFREG}, {"shot.png", S_IFLNK}}},
      {"a link to a file not there yet",
       [](const std::string& d) { ::symlink("real.png", (d + "/shot.png").c_str()); },
       "shot.png",
       "",
       {{"real.png", S_IFREG}, {"shot.png", S_IFLNK}}},
      {"a FIFO nobody reads",
       [](const std::string& d) { ::mkfifo((d + "/fifo").c_str(), 0600); },
       "fifo",
       "nothing reads it",
       {{"fifo", S_IFIFO}}},
      {"a link to a FIFO nobody reads",
       [](const std::string& d) {
         ::mkfifo((d + "/fifo").c_str(), 0600);
         ::symlink("fifo", (d + "/shot.png").c_str());
       },
       "shot.png",
       "nothing reads it",
       {{"fifo", S_IFIFO}, {"shot.png", S_IFLNK}}},
      {"a folder",
       [](const std::string& d) { ::mkdir((d + "/shot.png").c_str(), 0700); },
       "shot.png",
       "folder",
       {{"shot.png", S_IFDIR}}},
      {"a missing folder", [](const std::string&) {}, "none/shot.png", "No such file", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Folder folder;
    c.make(folder.path);
    const std::string path = folder.path + "/" + c.path;
    // Run aside, so that a write that blocks fails the case instead of the run.
    auto writing = std::async(std::launch::async, [&] { return write_snapshot(path, screen); });
    if (writing.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << "the write blocked";
      ::close(::open(path.c_str(), O_RDONLY | O_NONBLOCK));  // a reader lets the open go on
    }
    const std::string why = writing.get();
    if (*c.fails) {
      EXPECT_NE(why.find(c.fails), std::string::npos) << why;
      EXPECT_EQ(why.find('\n'), std::string::npos) << why;
    } else {
      EXPECT_EQ(why, "");
      EXPECT_TRUE(is_screen_png(contents(path)));
    }
    std::vector<std::string> expected;
    for (const auto& [name, kind] : c.after) {
      expected.push_back(name);
      EXPECT_EQ(kind_of(folder.path + "/" + name), kind) << name;
    }
    EXPECT_EQ(folder.names(), expected);
  }
  // The replaced file kept its mode.
  Folder folder;
  const std::string path = folder.path + "/shot.png";
  file(path, "old", 0640);
  ASSERT_EQ(write_snapshot(path, screen), "");
  struct stat st = {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// A FIFO that is read gets the picture through it.
TEST(Snapshot, AFifoThatIsReadGetsThePicture) {
  Folder folder;
  const std::string fifo = folder.path + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string received;
  std::thread reader([&] {
    const int fd = ::open(fifo.c_str(), O_RDONLY);
    char chunk[4096];
    for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;)
      received.append(chunk, static_cast<std::size_t>(n));
    ::close(fd);
  });
  // Until the reader has opened its end, the FIFO has nobody to write to.
  std::string why = "not tried";
  for (int i = 0; i < 200 && !why.empty(); ++i) {
    why = write_snapshot(fifo, ScreenModel());
    if (!why.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!why.empty()) ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));  // lets the reader end
  reader.join();
  EXPECT_EQ(why, "");
  EXPECT_TRUE(is_screen_png(received));
  EXPECT_EQ(kind_of(fifo), static_cast<mode_t>(S_IFIFO));
}

// A device node that takes nothing (the kind /dev/full is, made in the
// test's own folder): the write fails and the node stays. Making a node
// needs root, as CI has.
TEST(Snapshot, ADeviceThatTakesNothingStays) {
  Folder folder;
  const std::string node = folder.path + "/full";
  if (::mknod(node.c_str(), S_IFCHR | 0600, makedev(1, 7)) != 0) {
    GTEST_SKIP() << "no device node can be made here: " << std::strerror(errno);
  }
  const std::string why = write_snapshot(node, ScreenModel());
  EXPECT_NE(why.find("No space left"), std::string::npos) << why;
  EXPECT_EQ(kind_of(node), static_cast<mode_t>(S_IFCHR));
  EXPECT_EQ(folder.names(), std::vector<std::string>{"full"});
}

}  // namespace
}  // namespace kestrel::host
