// The driver's name lookup: started by one call that never waits, asked
// after by another until it is found, has no address or runs past its ticks.
// The resolver is the test's, so no test here asks any real resolver.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/far_memory.h"
#include "platform/tcp_driver.h"
#include "resident/name_lookup.h"
#include "resident/resident_driver.h"

namespace kestrel::resident {
namespace {

namespace function = tcp_driver::function;
namespace error = tcp_driver::error;
namespace state = tcp_driver::state;

// A resolver that answers only once the test lets it, from a table.
struct HeldResolver {
  std::mutex mutex;
  std::condition_variable released;
  bool open = false;
  std::vector<std::string> asked;

  std::optional<Address> resolve(const std::string& name) {
    std::unique_lock lock(mutex);
    asked.push_back(name);
    released.wait(lock, [this] { return open; });
    if (name == "kestrel-test.example") return Address{127, 0, 0, 1};
    if (name == "far.example") return Address{192, 0, 2, 200};
    return std::nullopt;
  }
  void hold() {
    const std::lock_guard lock(mutex);
    open = false;
  }
  void release() {
    const std::lock_guard lock(mutex);
    open = true;
    released.notify_all();
  }
};

struct NameLookupCalls : ::testing::Test {
  static constexpr std::uint16_t data_segment = 0x1000;
  static constexpr std::uint16_t name_offset = 0xFFF8;  // the name wraps in the segment

  std::shared_ptr<HeldResolver> resolver = std::make_shared<HeldResolver>();
  FarMemory memory;
  ResidentDriver driver{memory, [r = resolver](const std::string& n) { return r->resolve(n); }};

  NameLookupCalls() { memory.segment(data_segment); }
  ~NameLookupCalls() override { resolver->release(); }

  RegisterBlock call(const RegisterBlock& in) {
    RegisterBlock out;
    driver.interrupt(in, out);
    return out;
  }
  RegisterBlock start(const std::string& name, std::uint16_t ticks = 91) {
    for (std::size_t i = 0; i < name.size(); ++i)
      memory.write(data_segment, static_cast<std::uint16_t>(name_offset + i),
                   static_cast<std::uint8_t>(name[i]));
    return call({.ax = function::name_lookup,
                 .cx = static_cast<std::uint16_t>(name.size()),
                 .dx = ticks,
                 .di = name_offset,
                 .es = data_segment});
  }
  // The lookup's state once it is no longer under way (at most 5 s).
  RegisterBlock settled() {
    RegisterBlock out = call({.ax = function::name_lookup_state});
    for (int i = 0; i < 500 && out.dx >> 8 == state::opening; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      out = call({.ax = function::name_lookup_state});
    }
    return out;
  }
};

TEST_F(NameLookupCalls, StartReturnsAtOnceAndTheStateGivesTheAddressAsAnOpenTakesIt) {
  const RegisterBlock started = start("kestrel-test.example");
  EXPECT_EQ(started.dx & 0xFF, error::none);
  const RegisterBlock waiting = call({.ax = function::name_lookup_state});
  EXPECT_EQ(waiting.dx, state::opening << 8) << "under way while the resolver holds";
  resolver->release();
  const RegisterBlock found = settled();
  EXPECT_EQ(found.dx, state::established << 8);
  EXPECT_EQ(found.di, 127);
  EXPECT_EQ(found.si, 0x0100);
  start("far.example");
  const RegisterBlock far = settled();
  EXPECT_EQ(far.di, 0x00C0);
  EXPECT_EQ(far.si, 0xC802);
  EXPECT_EQ(resolver->asked, (std::vector<std::string>{"kestrel-test.example", "far.example"}))
      << "the name read whole across the segment's end";
}

TEST_F(NameLookupCalls, ANameWithoutAnAddressAndALookupPastItsTicksFail) {
  resolver->release();
  start("nowhere.example");
  EXPECT_EQ(settled().dx, error::err_critical) << "state none, DL err_critical";

  resolver->hold();  // the next lookup hangs in the resolver
  start("kestrel-test.example", 1);
  const RegisterBlock out = settled();
  EXPECT_EQ(out.dx, error::err_timeout) << "given up after one tick, whatever the resolver does";
}

TEST_F(NameLookupCalls, ALaterStartForgetsAnEarlierLookupStillUnderWay) {
  start("nowhere.example");
  start("kestrel-test.example");
  resolver->release();
  const RegisterBlock out = settled();
  EXPECT_EQ(out.dx, state::established << 8) << "the answer of the first is dropped";
  EXPECT_EQ(out.di, 127);
}

TEST_F(NameLookupCalls, NoLookupOrNoNameIsRefused) {
  EXPECT_EQ(call({.ax = function::name_lookup_state}).dx, error::err_badsession);
  EXPECT_EQ(start("").dx & 0xFF, error::err_badcall);
  EXPECT_EQ(start(std::string(256, 'a')).dx & 0xFF, error::err_badcall);
  EXPECT_TRUE(resolver->asked.empty());
}

TEST(ResolveIpv4, ADottedQuadNeedsNoResolver) {
  // The host's resolver takes a numeric address without asking anyone.
  EXPECT_EQ(resolve_ipv4("127.0.0.1"), (Address{127, 0, 0, 1}));
}

}  // namespace
}  // namespace kestrel::resident
