/*
 * Looks up host names on detached threads and lets the caller poll for the answer. Each start()
 * creates a fresh shared record, which the thread fills in under its mutex and state() reads under
 * the same mutex. Replacing the record is all it takes to abandon an earlier lookup, since its
 * thread then writes to a record no longer consulted.
 */
#include "resident/name_lookup.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

namespace kestrel::resident {

std::optional<Address> resolve_ipv4(const std::string& name) {
  addrinfo hints{};
  hints.ai_family = AF_INET;  // the driver's records hold four bytes
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  // On this early return there is no list to free.
  if (::getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || !found) return std::nullopt;
  std::optional<Address> address;
  for (const addrinfo* a = found; a && !address; a = a->ai_next) {
    if (a->ai_family != AF_INET || a->ai_addrlen < sizeof(sockaddr_in)) continue;
    sockaddr_in in{};
    std::memcpy(&in, a->ai_addr, sizeof in);
    Address bytes;
    std::memcpy(bytes.data(), &in.sin_addr.s_addr, 4);  // network order: dotted order
    address = bytes;
  }
  ::freeaddrinfo(found);
  return address;
}

struct NameLookup::Shared {
  std::mutex mutex;
  bool done = false;
  std::optional<Address> address;
};

NameLookup::NameLookup(Resolver resolver) : resolver_(std::move(resolver)) {}

// A lookup still under way keeps its shared state alive on its own thread.
NameLookup::~NameLookup() = default;

void NameLookup::start(std::string name, Clock::duration bound) {
  auto shared = std::make_shared<Shared>();
  current_ = shared;
  deadline_ = Clock::now() + bound;
  // The thread captures copies and never this, so the NameLookup may be destroyed while the
  // resolver still runs.
  std::thread([shared, resolver = resolver_, name = std::move(name)] {
    // Runs before the lock is taken, so state() never waits for the resolver.
    std::optional<Address> address = resolver(name);
    const std::lock_guard lock(shared->mutex);
    shared->address = address;
    shared->done = true;
  }).detach();
}

NameLookup::State NameLookup::state(Address& address) const {
  if (!current_) return State::idle;
  const std::lock_guard lock(current_->mutex);
  // An answer is checked before the deadline, so one that comes in late is still reported as found
  // or not_found.
  if (current_->done) {
    if (!current_->address) return State::not_found;
    address = *current_->address;
    return State::found;
  }
  return Clock::now() >= deadline_ ? State::timed_out : State::under_way;
}

}  // namespace kestrel::resident
