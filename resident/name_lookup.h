// The emulated driver's name lookup: a host name's IPv4 address, asked of the
// host's resolver on a thread of its own, so that no driver call waits on it.
// The program asks how it stands as often as it likes and may give up at any
// time; a lookup given up (or replaced) runs out by itself, its answer
// dropped, so that a resolver that hangs never holds the program.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "resident/connection.h"

namespace kestrel::resident {

// The host's resolver, IPv4 only: the first address of the name, or none.
std::optional<Address> resolve_ipv4(const std::string& name);

class NameLookup {
 public:
  using Resolver = std::function<std::optional<Address>(const std::string&)>;
  explicit NameLookup(Resolver resolver = resolve_ipv4);
  ~NameLookup();
  NameLookup(const NameLookup&) = delete;
  NameLookup& operator=(const NameLookup&) = delete;

  enum class State { idle, under_way, found, not_found, timed_out };

  // Starts looking the name up, to be given up after `bound`.
  void start(std::string name, Clock::duration bound);
  // How the latest lookup stands; address is set when it is found.
  State state(Address& address) const;

 private:
  struct Shared;
  std::shared_ptr<Shared> current_;
  Clock::time_point deadline_{};
  Resolver resolver_;
};

}  // namespace kestrel::resident
