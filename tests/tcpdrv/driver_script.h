// Helpers of the driver client's tests: a raw handler that answers each call
// with exactly the output block a test scripts, a platform that records every
// far-memory read, and a short way to write a register block.
#pragma once

#include <cstdio>
#include <deque>
#include <functional>
#include <ostream>
#include <utility>
#include <vector>

#include "program/program.h"
#include "tests/fakes/fake_platform.h"

namespace kestrel::testing {

// A FakePlatform that also records every read_far_byte, in order.
class RecordingPlatform : public FakePlatform {
 public:
  std::vector<std::pair<std::uint16_t, std::uint16_t>> far_reads;  // (segment, offset)

  std::uint8_t read_far_byte(std::uint16_t segment, std::uint16_t offset) override {
    far_reads.emplace_back(segment, offset);
    return FakePlatform::read_far_byte(segment, offset);
  }
};

// Answers the calls on one vector with the scripted output blocks, one per
// call, in order. With the script used up, a call comes back unchanged (as
// from a vector with nothing behind it). A hook may run before each reply,
// e.g. to place bytes in far memory.
class ScriptedDriver {
 public:
  ScriptedDriver(FakePlatform& platform, std::uint8_t vector = 0x61) {
    platform.vectors[vector] = [this](const RegisterBlock& in, RegisterBlock& out) {
      seen.push_back(in);
      if (before_reply) before_reply(in);
      if (!replies.empty()) {
        out = replies.front();
        replies.pop_front();
      }
    };
  }
  ScriptedDriver(const ScriptedDriver&) = delete;
  ScriptedDriver& operator=(const ScriptedDriver&) = delete;

  ScriptedDriver& then(const RegisterBlock& reply) {
    replies.push_back(reply);
    return *this;
  }

  std::deque<RegisterBlock> replies;
  std::vector<RegisterBlock> seen;
  std::function<void(const RegisterBlock&)> before_reply;
};

// The blocks sent, in order, without their vectors.
inline std::vector<RegisterBlock> blocks_sent(const FakePlatform& platform) {
  std::vector<RegisterBlock> out;
  for (const auto& [vector, block] : platform.interrupts)
    out.push_back(block);
  return out;
}

inline std::vector<int> vectors_used(const FakePlatform& platform) {
  std::vector<int> out;
  for (const auto& [vector, block] : platform.interrupts)
    out.push_back(vector);
  return out;
}

}  // namespace kestrel::testing

namespace kestrel {

// Readable failure output for register blocks.
inline std::ostream& operator<<(std::ostream& os, const RegisterBlock& r) {
  char text[160];
  std::snprintf(
      text, sizeof text,
      "{ax %04X bx %04X cx %04X dx %04X bp %04X si %04X di %04X flags %04X ds %04X es %04X}", r.ax,
      r.bx, r.cx, r.dx, r.bp, r.si, r.di, r.flags, r.ds, r.es);
  return os << text;
}

}  // namespace kestrel
