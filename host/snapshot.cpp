#include "host/snapshot.h"

#include <png.h>

#include <cstring>
#include <vector>

namespace kestrel::host {

std::string write_snapshot(const std::string& path, const ScreenModel& screen) {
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
  if (!png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr)) {
    std::string why = image.message;
    png_image_free(&image);
    return why.empty() ? "could not be written" : why;
  }
  return {};
}

}  // namespace kestrel::host
