// Hostile cut text under "/CLIP", a row per fault: lengths that cannot hold
// their flags or promise gigabytes, caps of every size, and provides whose
// zlib data is no stream, is cut short, claims a size it does not hold or
// inflates to far more than it says. Each row runs in a whole session before
// the first key, after it and with the server closing halfway, followed by a
// Bell that must still ring: the stream stays in step, the host gets only the
// text a row says, every inflate stream is closed again, and the receive
// buffer keeps its bound.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/fakes/deflater.h"
#include "tests/proof/proof_harness.h"

namespace kestrel {
namespace {

using proof::BoundedRun;
using testing::Wire;

constexpr std::uint32_t text = 1u << 0;
constexpr std::uint32_t rtf = 1u << 1;
constexpr std::uint32_t html = 1u << 2;
constexpr std::uint32_t caps = 1u << 24;
constexpr std::uint32_t request = 1u << 25;
constexpr std::uint32_t notify = 1u << 27;
constexpr std::uint32_t provide = 1u << 28;
constexpr std::uint32_t mib = 1u << 20;

Bytes extended(std::uint32_t flags, BytesView data) {
  return Wire{}
      .u8(3)
      .fill(3, 0)
      .u32(0u - static_cast<std::uint32_t>(4 + data.size()))
      .u32(flags)
      .text(data);
}
// A cut text whose length field is as given and whose bytes after it are these.
Bytes claiming(std::uint32_t length, BytesView after) {
  return Wire{}.u8(3).fill(3, 0).u32(length).text(after);
}
// A provide's zlib stream of the size field and the bytes after it.
Bytes payload(std::uint32_t size, BytesView bytes) {
  return testing::zlib_compress(Wire{}.u32(size).text(bytes));
}

enum class Ends {
  read,          // the rest of the stream read in step: the Bell rings
  disconnected,  // the promise is not kept: the server's close ends the session
};

struct Row {
  const char* name;
  Bytes stream;
  Ends ends;
  std::vector<Bytes> sets;  // what the host's clipboard is given, in order
  const char* line = "";    // the status line's words for a text dropped
  // When not 0: the most compressed bytes the inflater may be given, for
  // data that inflates to far more than its size says.
  std::size_t most_inflated = 0;
};

const char* const not_inflated = "Clipboard: the server's text could not be inflated: ";

std::vector<Row> rows() {
  const Bytes huge_run(64u << 20, 'a');
  return {
      {"lengths -1 to -3: no room for the flags",
       claiming(0xFFFFFFFF, "x") + claiming(0xFFFFFFFE, "xy") + claiming(0xFFFFFFFD, "xyz"),
       Ends::read,
       {}},
      {"flags alone, no action", extended(text, ""), Ends::read, {}},
      {"actions unknown to the viewer", extended(0xE0000001, "ignored"), Ends::read, {}},
      {"length -2^31 promises 2 GiB",
       claiming(0x80000000, Wire{}.u32(provide | text).text(Bytes(40000, 'z'))),
       Ends::disconnected,
       {}},
      {"plain length 2^31 - 1 promises 2 GiB",
       claiming(0x7FFFFFFF, Bytes(40000, 'z')),
       Ends::disconnected,
       {}},
      {"caps with no size after the text bit", extended(caps | notify | text, ""), Ends::read, {}},
      {"caps of all 16 formats and 64 KiB more",
       extended(caps | notify | provide | 0xFFFF, Bytes(16 * 4 + 65536, '\xFF')),
       Ends::read,
       {}},
      {"caps and provide at once count as caps",
       extended(caps | provide | text, Wire{}.u32(mib)),
       Ends::read,
       {}},
      {"provide with no data", extended(provide | text, ""), Ends::read, {}, not_inflated},
      {"provide that is no zlib stream",
       extended(provide | text, "garbage!"),
       Ends::read,
       {},
       not_inflated},
      {"provide asking for a preset dictionary",
       extended(provide | text, Bytes("\x78\xBB\x00\x00\x00\x01\x4B\x04\x00", 9)),
       Ends::read,
       {},
       not_inflated},
      {"provide cut in half",
       extended(
           provide | text,
           payload(4000, Bytes(4000, 'h')).substr(0, payload(4000, Bytes(4000, 'h')).size() / 2)),
       Ends::read,
       {},
       not_inflated},
      {"provide whose size is more than its stream holds",
       extended(provide | text, payload(100, "only ten!!")),
       Ends::read,
       {},
       not_inflated},
      {"provide whose size is 2^32 - 1",
       extended(provide | text, payload(0xFFFFFFFF, "x")),
       Ends::read,
       {},
       "Clipboard: the server's text of 4294967295 bytes is over 1 MiB; dropped."},
      {"provide bomb: a size of 16 before 64 MiB of one letter",
       extended(provide | text, payload(16, huge_run)),
       Ends::read,
       {Bytes(16, 'a')},
       "",
       1024},
      {"provide bomb: a size of 1 MiB before 64 MiB of one letter",
       extended(provide | text, payload(mib, huge_run)),
       Ends::read,
       {Bytes(mib, 'a')},
       "",
       4096},
      {"provide with bytes after its stream's end",
       extended(provide | text, payload(3, Bytes("ok\0", 3)) + "trailing"),
       Ends::read,
       {"ok"}},
      {"provide of other formats only",
       extended(provide | rtf | html, payload(3, "{x}")),
       Ends::read,
       {}},
      {"provide of text and other formats",
       extended(provide | text | rtf,
                payload(3, Bytes("ok\0", 3) + Wire{}.u32(3).text("{x}").bytes)),
       Ends::read,
       {"ok"}},
      {"two provides, each a stream of its own",
       extended(provide | text, payload(6, Bytes("first\0", 6))) +
           extended(provide | text, payload(7, Bytes("second\0", 7))),
       Ends::read,
       {"first", "second"}},
      {"a request before any copy, and a notice of nothing",
       extended(request | text, "") + extended(notify, ""),
       Ends::read,
       {}},
  };
}

using Case = proof::Case<Row>;
using proof::Mode;

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.row.name;
}

std::string case_name(const ::testing::TestParamInfo<Case>& info) {
  return proof::case_name(std::to_string(info.index) + "_" + info.param.row.name, info.param.mode);
}

class ClipboardInput : public ::testing::TestWithParam<Case> {};

TEST_P(ClipboardInput, EndsAsItsRowSaysWithinBounds) {
  const Row& row = GetParam().row;
  const Mode mode = GetParam().mode;
  const bool stops_short = row.ends == Ends::disconnected;

  BoundedRun run;
  run.copy_reads_whole();
  run.h.platform.tail = "/CLIP/INFO";
  run.h.platform.clipboard = true;
  if (mode != Mode::before_key) run.h.platform.keys = {"k"};
  if (stops_short) run.close = BoundedRun::Close::when_drained;
  std::vector<BoundedRun::Turn> turns = proof::handshake();
  turns.push_back(
      {proof::update_request(false, 640, 464), row.stream + (stops_short ? "" : "\x02")});
  run.play(turns);
  if (mode == Mode::closed_halfway) run.close_halfway(proof::handshake_bytes, row.stream.size());

  const std::optional<int> code = run.run();
  const auto& platform = run.h.platform;
  ASSERT_TRUE(code.has_value()) << "the pass limit ran out";
  EXPECT_FALSE(run.watchdog_fired) << "the program stalled until Alt+Esc";
  EXPECT_TRUE(run.bound_held()) << "a read with " << run.largest_at_read << " bytes waiting";
  EXPECT_EQ(*code, 0);
  EXPECT_EQ(platform.fault, std::nullopt);
  // The status line's words may stand before it: the console is one transcript.
  EXPECT_TRUE(run.last_line().ends_with("Server disconnected!")) << run.last_line();
  EXPECT_EQ(run.connection_closes(), 1);
  std::size_t closed = 0;
  for (const auto& [stream, count] : platform.inflate_closes)
    closed += static_cast<std::size_t>(count);
  if (mode == Mode::closed_halfway || stops_short) {
    EXPECT_LE(platform.inflate_opened.size(), closed + 1) << "at most the one cut off open";
    if (mode == Mode::closed_halfway) return;
  } else {
    EXPECT_EQ(platform.inflate_opened.size(), closed) << "every stream closed after its provide";
  }
  EXPECT_EQ(platform.beeps, stops_short ? 0 : 1) << "the Bell after the row was not read in step";
  EXPECT_EQ(platform.clipboard_sets, row.sets);
  std::size_t inflated = 0;
  for (const auto& [stream, input] : platform.inflate_input)
    inflated += input.size();
  if (row.most_inflated != 0) {
    EXPECT_LE(inflated, row.most_inflated) << "inflated beyond the text's size";
  }
  if (*row.line) {
    EXPECT_NE(platform.console.find(row.line), Bytes::npos) << "no line under /INFO";
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, ClipboardInput, ::testing::ValuesIn(proof::three_ways(rows())),
                         case_name);

}  // namespace
}  // namespace kestrel
