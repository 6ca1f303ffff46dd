/*
 * Answers the driver's interrupt by turning a register block into work on a table of links.
 * interrupt() copies the incoming registers to the outgoing ones, dispatches on AX to a method of
 * Impl, and merges the returned error code into DL. The state that calls share lives in Impl: the
 * link table, the single name lookup, the tap and the listen address. An open fills a slot of the
 * table, later calls find the link again by its handle, and close or unload empties the slot. The
 * functions for the host's input wait walk the same table outside any interrupt.
 */
#include "resident/resident_driver.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <utility>

#include "resident/connection.h"
#include "resident/name_lookup.h"

namespace kestrel::resident {
namespace {

namespace config_record = tcp_driver::config_record;
namespace status_record = tcp_driver::status_record;

// Bytes pass between far memory and the sockets in pieces of this size, so a
// call needs no more memory than this whatever count it carries.
constexpr std::size_t chunk_size = 4096;

}  // namespace

struct ResidentDriver::Impl {
  Impl(FarMemory& m, NameLookup::Resolver resolver) : memory(m), lookup(std::move(resolver)) {
    memory.segment(segment);
  }

  FarMemory& memory;
  // There is one lookup for the whole driver, not one per handle, which is why neither lookup
  // function takes a handle.
  NameLookup lookup;
  // Loopback unless the host says otherwise: the emulated PC opens no port
  // to the host's networks by itself.
  Address listen_address{127, 0, 0, 1};
  WaitBreak* wait_break = nullptr;
  // Once set by unload this stays set, so no later interrupt can open a connection.
  bool unloaded = false;
  // A null slot is a free handle. The slot owns its link, so resetting it destroys the link.
  std::array<std::unique_ptr<Link>, max_handles> connections;  // handle h at h - 1
  ActiveOpenStandIn stand_in;
  Tap* tap = nullptr;
  std::uint64_t writes = 0;  // writes that took bytes

  // The range is checked before the subtraction, since handle 0 would otherwise index outside the
  // array. Null means either a number out of range or a handle that is not open.
  Link* find(std::uint16_t handle) {
    if (handle == 0 || handle > max_handles) return nullptr;
    return connections[handle - 1].get();
  }

  // The lowest free handle, or 0 when all are taken.
  std::uint16_t free_handle() const {
    for (std::uint16_t h = 1; h <= max_handles; ++h) {
      if (!connections[h - 1]) return h;
    }
    return 0;
  }

  std::uint16_t handles_in_use() const {
    return static_cast<std::uint16_t>(
        std::count_if(connections.begin(), connections.end(), [](const auto& c) { return !!c; }));
  }

  void put8(std::uint16_t offset, std::uint8_t v) { memory.write(segment, offset, v); }
  // Low byte first: 0x1234 is stored as 0x34 at offset and 0x12 at the next one. The sum is cut to
  // 16 bits, so a value at 0xFFFF continues at offset 0 of the same segment.
  void put16(std::uint16_t offset, std::uint16_t v) {
    put8(offset, static_cast<std::uint8_t>(v));
    put8(static_cast<std::uint16_t>(offset + 1), static_cast<std::uint8_t>(v >> 8));
  }
  void put32(std::uint16_t offset, std::uint32_t v) {
    put16(offset, static_cast<std::uint16_t>(v));
    put16(static_cast<std::uint16_t>(offset + 2), static_cast<std::uint16_t>(v >> 16));
  }
  void put_address(std::uint16_t offset, const Address& a) {
    for (std::uint16_t i = 0; i < 4; ++i)
      put8(static_cast<std::uint16_t>(offset + i), a[i]);
  }

  // Rebuilt at every detect, so the count of handles in use and the loopback flag are those of
  // that moment and do not follow later changes in the record.
  void write_config_record() {
    const std::uint16_t at = config_offset;
    for (std::uint16_t i = 0; i < config_record::name; ++i)
      put8(static_cast<std::uint16_t>(at + i), 0);
    put32(at + config_record::version, driver_version);
    put_address(at + config_record::own_address, Address{127, 0, 0, 1});
    put_address(at + config_record::netmask, Address{255, 0, 0, 0});
    put32(at + config_record::largest_transfer, largest_transfer);
    put32(at + config_record::tick_rate, tick_rate_centihertz);
    put16(at + config_record::handles, max_handles);
    put8(at + config_record::vector, driver_vector);
    // The first octet alone decides, so any 127.x.x.x address counts as loopback.
    put8(at + config_record::flags, listen_address[0] == 127 ? 0x01 : 0x00);
    put16(at + config_record::handles_in_use, handles_in_use());
    put16(at + config_record::status_record_size, status_record_size);
    std::uint16_t offset = at + config_record::name;
    for (const char ch : driver_name)
      put8(offset++, static_cast<std::uint8_t>(ch));
    put8(offset, 0xFF);
  }

  // Writes the status record of the handle (slot 0 for an unknown one) and
  // returns its offset.
  std::uint16_t write_status_record(std::uint16_t handle, const Link* c, std::uint8_t st,
                                    std::uint8_t code, std::uint16_t waiting) {
    const auto at =
        static_cast<std::uint16_t>(status_offset + (c ? handle : 0) * status_record_size);
    // Clearing the record first means that an unknown handle, which skips the block below, shows
    // zero ports and addresses rather than those of an earlier answer.
    for (std::uint16_t i = 0; i < status_record_size; ++i)
      put8(static_cast<std::uint16_t>(at + i), 0);
    put16(at + status_record::handle, c ? handle : 0);
    put8(at + status_record::state, st);
    put8(at + status_record::error, code);
    put16(at + status_record::bytes_waiting, waiting);
    if (c) {
      put16(at + status_record::local_port, c->local_port());
      put_address(at + status_record::peer_address, c->peer());
      put16(at + status_record::peer_port, c->peer_port());
      put_address(at + status_record::local_address, c->local());
      put8(at + status_record::open_failure, c->open_failure());
      put8(at + status_record::was_open, c->was_open() ? 1 : 0);
      put32(at + status_record::bytes_unsent, static_cast<std::uint32_t>(c->unsent()));
    }
    return at;
  }

  // The link goes into its slot whatever code the open returned, so a failed open keeps its handle
  // taken until the program closes it. Only when no slot is free does BX come back 0.
  std::uint8_t open(const RegisterBlock& in, RegisterBlock& out, bool active) {
    const std::uint16_t handle = free_handle();
    out.bx = handle;
    if (handle == 0) return error::err_nohandles;
    if (!active) {
      auto c = std::make_unique<Connection>();
      const std::uint8_t code = c->open_passive(in.bx, listen_address);
      connections[handle - 1] = std::move(c);
      return code;
    }
    const Address address{static_cast<std::uint8_t>(in.di), static_cast<std::uint8_t>(in.di >> 8),
                          static_cast<std::uint8_t>(in.si), static_cast<std::uint8_t>(in.si >> 8)};
    std::uint8_t code = error::none;
    if (stand_in) {
      connections[handle - 1] = stand_in(address, in.cx);
    } else {
      auto c = std::make_unique<Connection>();
      code = c->open_active(address, in.cx, ticks_to_duration(in.dx), wait_break);
      connections[handle - 1] = std::move(c);
    }
    // Only active opens are announced, yet reads, writes and closes are reported for passive
    // handles too, so a tap has to tell handles apart itself.
    if (tap) tap->opened(handle);
    return code;
  }

  std::uint8_t close(const RegisterBlock& in) {
    if (!find(in.bx)) return error::err_badhandle;
    // The link is destroyed before the tap hears of the close; the tap gets the handle number
    // only.
    connections[in.bx - 1].reset();
    if (tap) tap->closed(in.bx);
    return error::none;
  }

  // Repeats receive() until CX bytes have come or a receive falls short. With DI 0xFFF0 and CX
  // 0x40, the first round asks for 0x10 bytes at the segment's end and the second for 0x30 at
  // offset 0.
  std::uint8_t read(const RegisterBlock& in, RegisterBlock& out) {
    out.ax = 0;
    Link* c = find(in.bx);
    if (!c) return error::err_badhandle;
    c->advance();
    // Straight into far memory, in one piece up to the segment's end and
    // the rest from its start; bytes for a segment nobody has are taken and
    // dropped, as a real driver writing there would leave nothing to see.
    std::uint8_t* seg = memory.find(in.es);
    std::array<std::uint8_t, chunk_size> nowhere;
    std::size_t count = 0;
    std::uint8_t code = error::none;
    while (count < in.cx) {
      const std::size_t at = static_cast<std::uint16_t>(in.di + count);
      std::size_t want = std::min<std::size_t>(in.cx - count, FarMemory::segment_size - at);
      std::uint8_t* into = seg ? seg + at : nowhere.data();
      if (!seg) want = std::min(want, nowhere.size());
      const std::size_t got = c->receive(std::span(into, want), code);
      count += got;
      // A short receive means that nothing more is to be had now, or that code says why.
      if (got < want) break;
    }
    out.ax = static_cast<std::uint16_t>(count);
    if (tap && count > 0) tap_read(in, count);
    // Bytes outrank the code: an error met after some bytes have arrived is not reported by this
    // call, because the program has data to use first.
    return count > 0 ? error::none : code;
  }

  std::uint8_t write(const RegisterBlock& in, RegisterBlock& out) {
    out.ax = 0;
    Link* c = find(in.bx);
    if (!c) return error::err_badhandle;
    // Advancing first lets queued bytes move on, so the room measured below includes what that
    // freed.
    c->advance();
    if (!c->can_send()) return error::err_badsession;
    // All or nothing, and never a wait: bytes that do not fit in the send
    // queue are not taken, so that no message is ever cut.
    if (in.cx > c->send_room()) return error::err_timeout;
    std::array<std::uint8_t, chunk_size> chunk;
    std::size_t taken = 0;
    std::uint8_t code = error::none;
    // A CX of 10000 goes out as pieces of 4096, 4096 and 1808. Should a send fail, the loop stops
    // and AX counts only the pieces before it, with the error in DL. A CX of 0 skips the loop and
    // succeeds.
    while (taken < in.cx && code == error::none) {
      const std::size_t n = std::min<std::size_t>(in.cx - taken, chunk.size());
      for (std::size_t i = 0; i < n; ++i) {
        chunk[i] = memory.read(in.es, static_cast<std::uint16_t>(in.di + taken + i));
      }
      code = c->send(std::span<const std::uint8_t>(chunk.data(), n));
      if (code == error::none) {
        if (tap) tap->sent(in.bx, std::span<const std::uint8_t>(chunk.data(), n));
        taken += n;
      }
    }
    out.ax = static_cast<std::uint16_t>(taken);
    // Counted once per call, however many pieces it took.
    if (taken > 0) ++writes;
    return code;
  }

  // The name is copied out of far memory before the lookup starts, so the program may reuse its
  // buffer as soon as this returns.
  std::uint8_t start_lookup(const RegisterBlock& in) {
    if (in.cx == 0 || in.cx > 255) return error::err_badcall;
    std::string name;
    for (std::uint16_t i = 0; i < in.cx; ++i)
      name.push_back(static_cast<char>(memory.read(in.es, static_cast<std::uint16_t>(in.di + i))));
    lookup.start(std::move(name), ticks_to_duration(in.dx));
    return error::none;
  }

  void lookup_state(RegisterBlock& out) {
    Address address{};
    std::uint8_t st = state::none;
    std::uint8_t code = error::none;
    switch (lookup.state(address)) {
      case NameLookup::State::idle:
        code = error::err_badsession;
        break;
      case NameLookup::State::under_way:
        st = state::opening;
        break;
      case NameLookup::State::found:
        st = state::established;
        out.di = static_cast<std::uint16_t>(address[0] | address[1] << 8);
        out.si = static_cast<std::uint16_t>(address[2] | address[3] << 8);
        break;
      case NameLookup::State::not_found:
        code = error::err_critical;
        break;
      case NameLookup::State::timed_out:
        code = error::err_timeout;
        break;
    }
    out.dx = static_cast<std::uint16_t>(st << 8 | code);
  }

  // What a read placed in far memory, handed to the tap in pieces.
  void tap_read(const RegisterBlock& in, std::size_t count) {
    // The tap takes contiguous spans, while the bytes of a read may wrap round the segment's end,
    // so they are gathered here first.
    std::array<std::uint8_t, chunk_size> chunk;
    for (std::size_t done = 0; done < count;) {
      const std::size_t n = std::min(count - done, chunk.size());
      for (std::size_t i = 0; i < n; ++i) {
        chunk[i] = memory.read(in.es, static_cast<std::uint16_t>(in.di + done + i));
      }
      tap->received(in.bx, std::span<const std::uint8_t>(chunk.data(), n));
      done += n;
    }
  }

  void status(const RegisterBlock& in, RegisterBlock& out) {
    Link* c = find(in.bx);
    std::uint8_t st = state::none;
    std::uint8_t code = error::err_badhandle;
    std::uint16_t waiting = 0;
    if (c) {
      c->advance();
      // The count is taken before the state because state() needs to know how much is still
      // unread.
      waiting = c->waiting();
      st = c->state(waiting);
      code = c->error();
    }
    out.ax = waiting;
    out.es = segment;
    out.di = write_status_record(in.bx, c, st, code, waiting);
    out.dx = static_cast<std::uint16_t>(st << 8 | code);
  }
};

ResidentDriver::ResidentDriver(FarMemory& memory, NameLookup::Resolver resolver)
    : impl_(std::make_unique<Impl>(memory, std::move(resolver))) {}

ResidentDriver::~ResidentDriver() = default;

void ResidentDriver::stand_in_for_active_opens(ActiveOpenStandIn stand_in) {
  // An empty function turns active opens back to host sockets.
  impl_->stand_in = std::move(stand_in);
}

void ResidentDriver::set_tap(Tap* tap) {
  impl_->tap = tap;
}

void ResidentDriver::interrupt(const RegisterBlock& in, RegisterBlock& out) {
  // Starting from a copy is what returns untouched registers unchanged. The two blocks must be
  // different objects: open() stores the handle in out.bx before it reads the port from in.bx.
  out = in;
  Impl& d = *impl_;
  // An unloaded driver has left the vector: nothing answers there any more.
  if (d.unloaded) return;
  std::uint8_t code = error::none;
  switch (in.ax) {
    case function::detect:
      d.write_config_record();
      out.ax = 0;
      out.es = segment;
      out.di = config_offset;
      break;
    case function::unload:
      // The links are dropped directly, without closed() calls to the tap.
      for (auto& c : d.connections)
        c.reset();
      d.unloaded = true;
      break;
    case function::housekeeping:
      for (auto& c : d.connections) {
        if (c) c->advance();
      }
      break;
    case function::active_open:
      code = d.open(in, out, true);
      break;
    case function::passive_open:
      code = d.open(in, out, false);
      break;
    case function::close:
      code = d.close(in);
      break;
    case function::read:
      code = d.read(in, out);
      break;
    case function::write:
      code = d.write(in, out);
      break;
    case function::status:
      d.status(in, out);
      return;  // DH and DL are both its own
    case function::name_lookup:
      code = d.start_lookup(in);
      break;
    case function::name_lookup_state:
      d.lookup_state(out);
      return;
    default:
      code = error::err_badcall;
      break;
  }
  // Only DL is replaced and DH stays as it was: DX 0x1234 with code 5 comes back as 0x1205. Status
  // and lookup state return earlier because they fill both halves.
  out.dx = static_cast<std::uint16_t>((out.dx & 0xFF00) | code);
}

void ResidentDriver::set_listen_address(const Address& address) {
  impl_->listen_address = address;
}

void ResidentDriver::set_wait_break(WaitBreak* wait_break) {
  impl_->wait_break = wait_break;
}

bool ResidentDriver::has_news() const {
  if (impl_->unloaded) return false;
  return std::any_of(impl_->connections.begin(), impl_->connections.end(),
                     [](const auto& c) { return c && c->has_news(); });
}

std::uint64_t ResidentDriver::writes() const {
  return impl_->writes;
}

void ResidentDriver::wait_begins() {
  // No test for unloaded is needed, since unload leaves every slot null.
  for (const auto& c : impl_->connections) {
    if (c) c->wait_begins();
  }
}

void ResidentDriver::wait_polled(std::span<const pollfd> fds) {
  for (const auto& c : impl_->connections) {
    if (c) c->wait_polled(fds);
  }
}

void ResidentDriver::append_poll_fds(std::vector<pollfd>& fds) const {
  if (impl_->unloaded) return;
  for (const auto& c : impl_->connections) {
    if (c) c->append_poll_fd(fds);
  }
}

}  // namespace kestrel::resident
