// KESTREL_LISTEN_ADDRESS: where the emulated driver's passive opens listen.
#include <gtest/gtest.h>

#include <cstdlib>

#include "host/host_options.h"

namespace kestrel::host {
namespace {

TEST(ListenAddress, EveryAddressUnlessTheEnvironmentNamesADottedQuad) {
  using A = std::array<std::uint8_t, 4>;
  struct Case {
    const char* value;  // null: unset
    std::optional<A> address;
  };
  const Case cases[] = {
      {nullptr, A{0, 0, 0, 0}},     {"", A{0, 0, 0, 0}},         {"127.0.0.1", A{127, 0, 0, 1}},
      {"10.1.2.3", A{10, 1, 2, 3}}, {"localhost", std::nullopt}, {"::1", std::nullopt},
      {"1.2.3", std::nullopt},      {"256.0.0.1", std::nullopt},
  };
  for (const Case& c : cases) {
    // The environment outlasts each pass, so every case must overwrite or clear what the one
    // before it left.
    if (c.value) {
      ::setenv("KESTREL_LISTEN_ADDRESS", c.value, 1);
    } else {
      ::unsetenv("KESTREL_LISTEN_ADDRESS");
    }
    std::string note;
    EXPECT_EQ(listen_address_from_environment(note), c.address) << (c.value ? c.value : "unset");
    // A note must be there exactly when the value was refused.
    EXPECT_EQ(note.empty(), c.address.has_value()) << note;
  }
  ::unsetenv("KESTREL_LISTEN_ADDRESS");
}

}  // namespace
}  // namespace kestrel::host
