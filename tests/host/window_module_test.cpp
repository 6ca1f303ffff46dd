/*
 * Checks which paths are tried for the SDL window module, and in which order, for a given
 * executable path.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/window.h"

namespace kestrel::host {
namespace {

TEST(WindowModule, LookedForBesideTheExecutableThenInTheInstallationsLibFolder) {
  struct Case {
    std::string executable;
    std::vector<std::string> paths;
  };
  // The second path replaces the executable's own folder, whatever its name, with lib/kestrel:
  // /work/build/dev/app gives /work/build/dev/lib/kestrel.
  const Case cases[] = {
      {"/usr/bin/kestrel",
       {"/usr/bin/kestrel_window_sdl.so", "/usr/lib/kestrel/kestrel_window_sdl.so"}},
      {"/work/build/dev/app/kestrel",
       {"/work/build/dev/app/kestrel_window_sdl.so",
        "/work/build/dev/lib/kestrel/kestrel_window_sdl.so"}},
      {"/tmp/root/opt/k/bin/kestrel",
       {"/tmp/root/opt/k/bin/kestrel_window_sdl.so",
        "/tmp/root/opt/k/lib/kestrel/kestrel_window_sdl.so"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(window_module_paths(c.executable), c.paths) << c.executable;
  }
}

}  // namespace
}  // namespace kestrel::host
