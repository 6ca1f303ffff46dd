#include "host/snapshot.h"

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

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

struct TempPath {
  TempPath() {
    char name[] = "/tmp/kestrel-snapshot-XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd >= 0) ::close(fd);
    path = std::string(name) + ".png";
    std::remove(name);
  }
  ~TempPath() { std::remove(path.c_str()); }
  std::string path;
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

}  // namespace
}  // namespace kestrel::host
