// In-process decoding: whole FramebufferUpdates handled by one main-loop pass
// of the real program over BenchPlatform, each against a plain memcpy of the
// same bytes in the same run. Alongside, the two halves of a Raw update taken
// apart (the driver reads into the receive buffer, and the drawing), and the
// drawing as it would be with a whole row handed to the platform at once.
//
// Names: <kind>/<case>; scripts/bench turns the medians into ratios.
//   copy     memcpy of the update's bytes
//   update   one main_loop_pass that reads and draws the whole update (for
//            zlib/ and zrle/, the inflating included, each pass on a fresh
//            stream as the update's data begins one)
//   reads    the update's bytes through tcp_get into receive_buffer and out again
//   points   the Raw pixels drawn with one virtual plot_point each (the program's way)
//   rows     the Raw pixels mapped by the table and stored a row at a time (the
//            platform call proposed for whole rows)
//   rows-arithmetic  the same with the colour computed by multiply and shift
//   inflate  a Zlib or ZRLE update's data only inflated, into a window of the
//            program's size, and dropped: what any viewer pays before drawing
//   map      the Raw pixels only mapped into the screen, row by row, through
//            the platform's row of pixel values and colour table, by the
//            default mapping (divisor 17) and by "/COLOR"'s; map-portable the
//            same through the contract's own way, a piece of colours at a time
//            through plot_points (the table looked up pixel by pixel), which a
//            screen without a faster lookup keeps
// A case ending in -color is "/COLOR"'s: 8-bit true colour.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "bench/bench_platform.h"
#include "bench/streams.h"
#include "display/pixel_mapping.h"
#include "display/raw_rectangle.h"
#include "display/true_colour.h"
#include "program/program.h"
#include "session/main_loop.h"
#include "tcpdrv/driver_client.h"

namespace kestrel::bench {
namespace {

constexpr std::size_t update_header_size = 4 + 12;

// The program's colour of every Raw pixel value, taken once, so that the
// halves below look a colour up as the program's own loop does, inline.
std::array<std::uint8_t, 256> raw_colours() {
  std::array<std::uint8_t, 256> table{};
  for (int v = 0; v < 256; ++v) {
    table[static_cast<std::size_t>(v)] = raw_pixel_colour(static_cast<std::uint8_t>(v));
  }
  return table;
}
const std::array<std::uint8_t, 256> colour_of = raw_colours();

// A program in the running state over a BenchPlatform, as the handshake leaves it.
struct Session {
  BenchPlatform platform;
  Program p{platform};

  explicit Session(bool true_colour = false) {
    install_session_hooks(p);
    p.session.true_colour = true_colour;
    set_timeout(p, 5);
    driver_detect(p, default_driver_vector);
    p.session.connection_handle = 1;
    p.session.viewport_width = 640;
    p.session.viewport_height = 480;
    p.session.raw_pixel_divisor = 17.0f;
    choose_pixel_mapping(p);
    p.display.whole_encoding_numbers = true;  // Zlib and ZRLE are decoded
    p.session.protocol_state = ProtocolState::running;
    platform.set_graphics_mode();
  }

  // One pass over a fresh copy of the stream; false when it did not consume it all.
  bool pass(const Stream& stream) {
    platform.serve(stream);
    // The streams' data starts a zlib stream of its own each time.
    for (std::uint16_t s : {p.display.inflating.zlib_stream, p.display.inflating.zrle_stream})
      if (s != 0) platform.inflate_reset(s);
    main_loop_pass(p);
    return platform.drained() && p.session.receive_buffer.empty();
  }
};

void set_bytes(benchmark::State& state, std::size_t bytes) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(bytes));
  state.counters["bytes"] = static_cast<double>(bytes);
}

void copy_bytes(benchmark::State& state, const Stream& stream) {
  std::vector<std::uint8_t> target(stream.size());
  for (auto _ : state) {
    std::memcpy(target.data(), stream.data(), stream.size());
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  set_bytes(state, stream.size());
}

// Whether the screen shows the Raw picture of width x height at 0, 0, in
// the default mapping's colours or "/COLOR"'s.
bool shows_raw_picture(const ScreenModel& screen, int width, int height,
                       PixelRule rule = picture_value, bool true_colour = false) {
  for (int row = 0; row < std::min(height, ScreenModel::height); ++row) {
    for (int column = 0; column < std::min(width, ScreenModel::width); ++column) {
      const std::uint8_t v = rule(column, row);
      if (screen.pixel(column, row) != (true_colour ? true_colour_index(v) : raw_pixel_colour(v)))
        return false;
    }
  }
  return true;
}

// The RRE update as boxes drawn straight into a model, to compare with.
ScreenModel rre_reference(const Stream& stream) {
  ScreenModel screen;
  auto be16 = [&](std::size_t i) { return stream[i] * 256 + stream[i + 1]; };
  const int width = be16(8), height = be16(10);
  const std::size_t count = static_cast<std::size_t>(be16(16)) * 65536u + be16(18);
  screen.fill_box(0, 0, width - 1, height - 1, stream[20]);
  for (std::size_t i = 0, at = 21; i < count; ++i, at += 9) {
    const int x = be16(at + 1), y = be16(at + 3), w = be16(at + 5), h = be16(at + 7);
    screen.fill_box(x, y, x + w - 1, y + h - 1, stream[at]);
  }
  return screen;
}

void whole_update(benchmark::State& state, const Stream& stream, const ScreenModel* expected,
                  int raw_width, int raw_height, PixelRule rule = picture_value,
                  bool true_colour = false) {
  auto session = std::make_unique<Session>(true_colour);
  if (!session->pass(stream)) {
    state.SkipWithError("the pass did not consume the whole update");
    return;
  }
  const bool right = expected ? session->platform.screen.pixels() == expected->pixels()
                              : shows_raw_picture(session->platform.screen, raw_width, raw_height,
                                                  rule, true_colour);
  if (!right) {
    state.SkipWithError("the picture drawn is not the one sent");
    return;
  }
  for (auto _ : state) {
    if (!session->pass(stream)) {
      state.SkipWithError("the pass did not consume the whole update");
      return;
    }
  }
  set_bytes(state, stream.size());
}

// The transport half: every byte through the driver's reads into
// receive_buffer, removed row by row as the drawing would remove them.
void reads_only(benchmark::State& state, const Stream& stream, int width) {
  auto session = std::make_unique<Session>();
  Program& p = session->p;
  ReceiveBuffer& buffer = p.session.receive_buffer;
  const auto row = static_cast<std::size_t>(width);
  for (auto _ : state) {
    session->platform.serve(stream);
    buffer.clear();
    for (;;) {
      if (buffer.size() < read_threshold) {
        const BytesView got = tcp_get(p, 1);
        if (got.empty() && buffer.empty()) break;
        buffer.append(got);
      }
      buffer.remove(std::min(row, buffer.size()));
    }
  }
  set_bytes(state, stream.size());
}

// The drawing half, the program's way: a table lookup and one virtual call per pixel.
void draw_points(benchmark::State& state, const Stream& stream, int width, int height) {
  auto session = std::make_unique<Session>();
  Platform* platform = &session->platform;
  benchmark::DoNotOptimize(platform);  // no devirtualising: the core sees only Platform&
  const std::uint8_t* pixels = stream.data() + update_header_size;
  for (auto _ : state) {
    for (int row = 0; row < height; ++row) {
      const std::uint8_t* line = pixels + static_cast<std::size_t>(row) * width;
      for (int column = 0; column < width; ++column) {
        platform->plot_point(static_cast<std::int16_t>(column), static_cast<std::int16_t>(row),
                             colour_of[line[column]]);
      }
    }
    benchmark::ClobberMemory();
  }
  if (!shows_raw_picture(session->platform.screen, width, height)) {
    state.SkipWithError("the picture drawn is not the one sent");
  }
  set_bytes(state, stream.size());
}

// The drawing half with a whole row per call: the pixels mapped into a row
// of colour indexes, which the platform clips once and stores at once.
void plot_row(ScreenModel& screen, int column, int row, const std::uint8_t* colours,
              std::size_t count) {
  if (row < 0 || row >= ScreenModel::height) return;
  const int first = std::max(column, 0);
  const int last = static_cast<int>(std::min<std::int64_t>(
      std::int64_t{column} + static_cast<std::int64_t>(count), ScreenModel::width));
  if (first >= last) return;
  std::uint8_t* target = screen.pixels().data() + static_cast<std::size_t>(row) * 640 + first;
  const std::uint8_t* source = colours + (first - column);
  const auto n = static_cast<std::size_t>(last - first);
  for (std::size_t i = 0; i < n; ++i)
    target[i] = std::min<std::uint8_t>(source[i], 15);
}

// The row's colours by the table, or by the same rounding done in arithmetic,
// (v + 8) / 17 as a multiply and shift, which the compiler can do 16 at a time.
struct ByTable {
  static std::uint8_t colour(std::uint8_t v) { return colour_of[v]; }
};
struct ByArithmetic {
  static std::uint8_t colour(std::uint8_t v) {
    const auto x = static_cast<std::uint16_t>(v + 8);
    return static_cast<std::uint8_t>(static_cast<std::uint32_t>(x) * 3856u >> 16);
  }
};

template <class Mapping>
void map_row(const std::uint8_t* pixels, std::uint8_t* colours, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    colours[i] = Mapping::colour(pixels[i]);
}

template <class Mapping>
void draw_rows(benchmark::State& state, const Stream& stream, int width, int height) {
  for (int v = 0; v < 256; ++v) {
    if (Mapping::colour(static_cast<std::uint8_t>(v)) !=
        raw_pixel_colour(static_cast<std::uint8_t>(v))) {
      state.SkipWithError("the mapping differs from the program's colours");
      return;
    }
  }
  auto session = std::make_unique<Session>();
  std::vector<std::uint8_t> colours(static_cast<std::size_t>(width));
  const std::uint8_t* pixels = stream.data() + update_header_size;
  for (auto _ : state) {
    for (int row = 0; row < height; ++row) {
      const std::uint8_t* line = pixels + static_cast<std::size_t>(row) * width;
      map_row<Mapping>(line, colours.data(), colours.size());
      plot_row(session->platform.screen, 0, row, colours.data(), colours.size());
    }
    benchmark::ClobberMemory();
  }
  if (!shows_raw_picture(session->platform.screen, width, height)) {
    state.SkipWithError("the picture drawn is not the one sent");
  }
  set_bytes(state, stream.size());
}

// The mapping half alone: each row of Raw pixels into the screen with the
// session's colour table, as the program hands a row over, through the
// benchmark platform's (the host's) store or through the contract's own way.
void map_rows(benchmark::State& state, const Stream& stream, int width, int height,
              bool true_colour, bool portable) {
  auto session = std::make_unique<Session>(true_colour);
  BenchPlatform& platform = session->platform;
  const ColourTable& table = session->p.display.mapping.row;
  const std::uint8_t* pixels = stream.data() + update_header_size;
  for (auto _ : state) {
    for (int row = 0; row < height; ++row) {
      const std::span line(pixels + static_cast<std::size_t>(row) * width,
                           static_cast<std::size_t>(width));
      if (portable) {
        platform.Platform::plot_mapped_points(0, static_cast<std::int16_t>(row), line, table);
      } else {
        platform.plot_mapped_points(0, static_cast<std::int16_t>(row), line, table);
      }
    }
    benchmark::ClobberMemory();
  }
  if (!shows_raw_picture(platform.screen, width, height, picture_value, true_colour)) {
    state.SkipWithError("the picture drawn is not the one sent");
  }
  set_bytes(state, stream.size());
}

// Streams live for the whole run; the benchmarks refer to them.
std::vector<std::unique_ptr<Stream>> streams;
std::vector<std::unique_ptr<ScreenModel>> references;

const Stream& keep(Stream s) {
  streams.push_back(std::make_unique<Stream>(std::move(s)));
  return *streams.back();
}

void register_raw(int width, int height, bool halves) {
  const Stream& stream = keep(raw_update(width, height));
  const std::string name = "raw/" + std::to_string(width) + "x" + std::to_string(height);
  benchmark::RegisterBenchmark(("copy/" + name).c_str(),
                               [&stream](benchmark::State& s) { copy_bytes(s, stream); });
  benchmark::RegisterBenchmark(("update/" + name).c_str(), [&stream, width, height](auto& s) {
    whole_update(s, stream, nullptr, width, height);
  });
  if (!halves) return;
  benchmark::RegisterBenchmark(("reads/" + name).c_str(),
                               [&stream, width](auto& s) { reads_only(s, stream, width); });
  benchmark::RegisterBenchmark(("points/" + name).c_str(), [&stream, width, height](auto& s) {
    draw_points(s, stream, width, height);
  });
  benchmark::RegisterBenchmark(("rows/" + name).c_str(), [&stream, width, height](auto& s) {
    draw_rows<ByTable>(s, stream, width, height);
  });
  benchmark::RegisterBenchmark(
      ("rows-arithmetic/" + name).c_str(),
      [&stream, width, height](auto& s) { draw_rows<ByArithmetic>(s, stream, width, height); });
  benchmark::RegisterBenchmark(
      ("update/" + name + "-color").c_str(), [&stream, width, height](auto& s) {
        whole_update(s, stream, nullptr, width, height, picture_value, true);
      });
  for (const bool portable : {false, true}) {
    for (const bool true_colour : {false, true}) {
      const std::string kind = portable ? "map-portable/" : "map/";
      benchmark::RegisterBenchmark((kind + name + (true_colour ? "-color" : "")).c_str(),
                                   [&stream, width, height, true_colour, portable](auto& s) {
                                     map_rows(s, stream, width, height, true_colour, portable);
                                   });
    }
  }
}

void register_rre(const std::string& name, int width, int height, std::uint32_t count, int side) {
  const Stream& stream = keep(rre_update(width, height, count, side));
  references.push_back(std::make_unique<ScreenModel>(rre_reference(stream)));
  const ScreenModel* expected = references.back().get();
  benchmark::RegisterBenchmark(("copy/" + name).c_str(),
                               [&stream](benchmark::State& s) { copy_bytes(s, stream); });
  benchmark::RegisterBenchmark(("update/" + name).c_str(), [&stream, expected](auto& s) {
    whole_update(s, stream, expected, 0, 0);
  });
}

// The compressed data of a one-rectangle update through the platform's
// inflater, a window at a time, nothing drawn.
void inflate_only(benchmark::State& state, const Stream& stream) {
  constexpr std::size_t data_starts = update_header_size + 4;
  BenchPlatform platform;
  const std::uint16_t handle = platform.inflate_open();
  std::vector<std::uint8_t> window(inflate_window_size);
  std::size_t inflated = 0;
  for (auto _ : state) {
    platform.inflate_reset(handle);
    std::span<const std::uint8_t> input(stream.data() + data_starts, stream.size() - data_starts);
    inflated = 0;
    for (;;) {
      const InflateResult r = platform.inflate(handle, input, window);
      input = input.subspan(r.consumed);
      inflated += r.produced;
      if (r.status != InflateStatus::ok || r.produced < window.size()) break;
    }
    benchmark::ClobberMemory();
  }
  if (inflated == 0) state.SkipWithError("nothing inflated");
  state.counters["inflated"] = static_cast<double>(inflated);
  set_bytes(state, stream.size());
}

// The same pixels as Raw, Zlib and ZRLE, for their costs side by side.
void register_compressed(const std::string& picture, PixelRule rule) {
  const std::string size = "640x480-" + picture;
  const struct {
    std::string name;
    Stream (*make)(int, int, PixelRule);
  } kinds[] = {{"raw/", raw_update}, {"zlib/", zlib_update}, {"zrle/", zrle_update}};
  for (const auto& kind : kinds) {
    const Stream& stream = keep(kind.make(640, 480, rule));
    const std::string name = kind.name + size;
    benchmark::RegisterBenchmark(("copy/" + name).c_str(),
                                 [&stream](benchmark::State& s) { copy_bytes(s, stream); });
    benchmark::RegisterBenchmark(("update/" + name).c_str(), [&stream, rule](auto& s) {
      whole_update(s, stream, nullptr, 640, 480, rule);
    });
    if (kind.name == "raw/") continue;
    benchmark::RegisterBenchmark(("inflate/" + name).c_str(),
                                 [&stream](benchmark::State& s) { inflate_only(s, stream); });
  }
}

void register_all() {
  register_raw(640, 480, true);
  for (int side : {64, 128, 256})
    register_raw(side, side, false);
  register_raw(320, 240, false);
  // The headline RRE update: a full-screen background and 1000 boxes of 16 x 16.
  register_rre("rre/640x480-1000", 640, 480, 1000, 16);
  // Growth: a small background, so that the boxes are all that grows.
  for (std::uint32_t count : {1u, 10u, 100u, 1000u, 10000u, 100000u}) {
    register_rre("rre/8x8-" + std::to_string(count), 8, 8, count, 8);
  }
  // A desktop of windows and text, what the compressed encodings are for, and
  // the grainy picture, which is about the worst for them.
  register_compressed("desktop", desktop_value);
  register_compressed("picture", picture_value);
}

}  // namespace
}  // namespace kestrel::bench

int main(int argc, char** argv) {
  kestrel::bench::register_all();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
