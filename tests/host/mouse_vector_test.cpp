// Interrupt 0x33 on the host: a mouse answers there only when the screen will
// be shown in a window, and the pointer it reports is what the window fed it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "host/host_platform.h"
#include "platform/mouse_interface.h"
#include "tests/host/captured_fd.h"

namespace kestrel::host {
namespace {

using testing::CapturedFd;

// Input and answer are separate blocks, so a test can compare the answer with what was sent.
RegisterBlock interrupt(HostPlatform& platform, std::uint8_t vector, const RegisterBlock& in) {
  RegisterBlock out;
  platform.software_interrupt(vector, in, out);
  return out;
}

// Takes both display variables out of the environment for its lifetime and puts back those that
// were set; one that was unset stays unset.
struct NoDisplay {
  NoDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
      // The value is copied into a string before unsetenv, which may invalidate the pointer from
      // getenv.
      if (const char* v = std::getenv(name)) saved.emplace_back(name, v);
      ::unsetenv(name);
    }
  }
  ~NoDisplay() {
    for (const auto& [name, value] : saved)
      ::setenv(name.c_str(), value.c_str(), 1);
  }
  std::vector<std::pair<std::string, std::string>> saved;
};

TEST(HostMouse, PresentOnlyWhenAWindowIsToOpen) {
  NoDisplay no_display;  // automatic then means headless
  struct Case {
    VideoChoice video;
    bool present;
  };
  const Case cases[] = {
      {VideoChoice::window, true}, {VideoChoice::headless, false}, {VideoChoice::automatic, false}};
  for (const Case& c : cases) {
    // Declared before the platform, so the descriptors outlive it.
    CapturedFd out, err;
    HostOptions options;
    options.input_fd = out.fd();  // never read
    options.output_fd = out.fd();
    options.error_fd = err.fd();
    options.video = c.video;
    HostPlatform platform(std::move(options));
    // BX and CX hold arbitrary marks, so an untouched block can be told from a mouse's answer.
    const RegisterBlock reset{.ax = mouse::function::reset, .bx = 0x1234, .cx = 7};
    const RegisterBlock answer = interrupt(platform, mouse::vector, reset);
    if (c.present) {
      EXPECT_EQ(answer.ax, mouse::present) << static_cast<int>(c.video);
      // The reset service returns the number of buttons in BX.
      EXPECT_EQ(answer.bx, 3);
    } else {
      // With no mouse, all registers come back as they went in.
      EXPECT_EQ(answer, reset) << "nothing behind the vector: " << static_cast<int>(c.video);
    }
  }
}

TEST(HostMouse, ReportsWhatTheWindowFedIt) {
  CapturedFd out, err;
  HostOptions options;
  options.input_fd = out.fd();
  options.output_fd = out.fd();
  options.error_fd = err.fd();
  options.video = VideoChoice::window;
  HostPlatform platform(std::move(options));
  // Reset comes first, so the position call reports only what is fed after it.
  interrupt(platform, mouse::vector, {.ax = mouse::function::reset});
  platform.mouse().set_button(mouse::button::right, true, 600, 400);
  const RegisterBlock position =
      interrupt(platform, mouse::vector, {.ax = mouse::function::position});
  // Only the right button's bit may be set.
  EXPECT_EQ(position.bx, mouse::bit_of(mouse::button::right));
  EXPECT_EQ(position.cx, 600);
  EXPECT_EQ(position.dx, 400);
  // The TCP/IP driver's vector is still its own.
  const RegisterBlock detect = interrupt(platform, 0x61, {.ax = 0x00FF});
  // AX went in as 0x00FF, so 0 shows that the driver answered even with a mouse present.
  EXPECT_EQ(detect.ax, 0);
  EXPECT_EQ(detect.es, resident::ResidentDriver::segment);
}

}  // namespace
}  // namespace kestrel::host
