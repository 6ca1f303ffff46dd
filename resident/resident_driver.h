// The emulated resident TCP/IP driver: the register interface of software
// interrupt 0x61 over host TCP sockets, as a DOS PC's resident driver would
// answer it. It reaches the program's bytes only through far memory, and keeps
// its own configuration and status records in a segment of its own.
#pragma once

#include <poll.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "platform/far_memory.h"
#include "platform/tcp_driver.h"
#include "platform/types.h"
#include "resident/link.h"
#include "resident/name_lookup.h"
#include "resident/wait_break.h"

namespace kestrel::resident {

namespace function = tcp_driver::function;
namespace error = tcp_driver::error;
namespace state = tcp_driver::state;

// The emulated driver's own values, as its configuration record shows them.
inline constexpr std::string_view driver_name = "KESTREL resident TCP/IP driver (host sockets)";
inline constexpr std::uint32_t driver_version = 0x00010000;  // 1.0
inline constexpr std::uint8_t driver_vector = tcp_driver::default_vector;
inline constexpr std::uint16_t max_handles = 16;
inline constexpr std::uint32_t largest_transfer = 0xFFFF;
inline constexpr std::uint32_t tick_rate_centihertz = 1820;
// Where its records lie in its segment. The status record of handle h lies at
// status_offset + h x status_record_size; slot 0 answers for handles the
// driver does not know.
inline constexpr std::uint16_t config_offset = 0x0000;
inline constexpr std::uint16_t status_offset = 0x0200;
inline constexpr std::uint16_t status_record_size = tcp_driver::status_record::size;

// What an active open is served by instead of a host socket: given the
// address and port the program asked for, the link behind the new handle.
using ActiveOpenStandIn = std::function<std::unique_ptr<Link>(const Address&, std::uint16_t)>;

// Sees the bytes of the driver's connections pass, as a recorder on the
// driver's interrupt would: what each read handed to the program and what
// each write took from it.
class Tap {
 public:
  virtual ~Tap() = default;
  // An active open made the handle (whether or not it connected).
  virtual void opened(std::uint16_t handle) = 0;
  virtual void received(std::uint16_t handle, std::span<const std::uint8_t> bytes) = 0;
  virtual void sent(std::uint16_t handle, std::span<const std::uint8_t> bytes) = 0;
  virtual void closed(std::uint16_t handle) = 0;
};

class ResidentDriver {
 public:
  // The driver's own segment in far memory (configuration and status records).
  static constexpr std::uint16_t segment = 0xC800;

  // resolver: how names are looked up (the host's resolver, or a test's).
  explicit ResidentDriver(FarMemory& memory, NameLookup::Resolver resolver = resolve_ipv4);
  ~ResidentDriver();
  ResidentDriver(const ResidentDriver&) = delete;
  ResidentDriver& operator=(const ResidentDriver&) = delete;

  // Answers one software interrupt: in holds the registers as issued, out
  // receives all ten as the driver leaves them. Every register a function does
  // not produce comes back as it went in; DL always carries the error code
  // (platform/tcp_driver.h has the codes, states and record layouts).
  //   detect       AX 0, ES:DI the configuration record.
  //   unload       closes every connection; from then on the vector answers
  //                nothing (all registers come back as they went in).
  //   housekeeping accepts waiting peers, finishes opens and moves queued
  //                bytes on to the host's sockets; never waits.
  //   active open  BX handle; waits up to DX ticks for the connection. DX 0
  //                returns at once in state opening, and so does a wait the
  //                wait break ends. A refused or timed-out open still gives
  //                its handle, in state 0 with DL the reason. BX in is not
  //                used: the host picks the local port.
  //   passive open BX handle; listens on the listen address's port BX (0:
  //                any free port, see the status record) for one peer. CX,
  //                SI, DI, DX unused.
  //   close        frees the handle; DX is not used. Bytes still in its send
  //                queue are dropped.
  //   read         AX bytes placed at ES:DI (at most CX, offsets wrapping in
  //                the segment); 0 at once when nothing waits.
  //   write        takes CX bytes from ES:DI without waiting (DX unused):
  //                what the host's socket cannot take at once waits in the
  //                connection's send queue (send_queue_limit bytes) and goes
  //                on with later calls. AX the bytes taken: all CX, or 0 with
  //                DL err_timeout when they do not fit in the queue.
  //   status       DH state, DL error, AX received bytes waiting, ES:DI the
  //                handle's status record. A close by the peer is reported
  //                only once every byte before it has been read.
  //   name lookup  starts looking up the name at ES:DI (CX bytes) on a
  //                thread of its own, given DX ticks; never waits.
  //   lookup state DH and DL as tcp_driver.h has them, DI and SI the address.
  void interrupt(const RegisterBlock& in, RegisterBlock& out);

  // Appends the sockets whose readiness should end the host's input wait
  // (readable data, a connection completing, a peer closing, room for bytes
  // that wait in a send queue).
  void append_poll_fds(std::vector<pollfd>& fds) const;
  // Whether a connection has news no socket's readiness shows (bytes in the
  // driver's read-ahead store, a peer's end already seen): the host's input
  // wait then ends at once.
  bool has_news() const;
  // The host's input wait begins; after each of its polls, what the sockets
  // that append_poll_fds gave showed (fds may hold others too). From the
  // first wait told on, a connection seen with nothing to read answers from
  // that until the next wait instead of asking its socket again.
  void wait_begins();
  void wait_polled(std::span<const pollfd> fds);
  // How many writes have taken bytes so far.
  std::uint64_t writes() const;
  // What may end the driver's waits early (the host's keyboard); none by
  // default. The driver keeps the pointer; it must outlive the driver's use.
  void set_wait_break(WaitBreak* wait_break);
  // Where passive opens listen from now on (127.0.0.1 until set); the
  // configuration record's loopback flag says whether it is a loopback one.
  void set_listen_address(const Address& address);

  // From now on every active open is served by the stand-in (a session file
  // played back) and no host socket is opened for it.
  void stand_in_for_active_opens(ActiveOpenStandIn stand_in);
  // The tap that sees every later open, read, write and close; null for none.
  void set_tap(Tap* tap);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kestrel::resident
