#include "host/host_platform.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/fault.h"
#include "tests/host/captured_fd.h"
#include "tests/host/temp_files.h"

namespace kestrel::host {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;
using testing::CapturedFd;

// A headless platform whose keyboard is a pipe the test types into and whose
// console and error output are files the test reads.
class Host {
 public:
  explicit Host(const std::string& input, bool end_input = true, std::string snapshot = "",
                std::function<timespec()> wall_clock = {}, Bytes command_tail = "",
                bool whole_picture_only = false) {
    if (::pipe(pipe_) != 0) throw std::runtime_error("pipe");
    type(input);
    if (end_input) end();
    HostOptions options;
    options.input_fd = pipe_[0];
    options.output_fd = out.fd();
    options.error_fd = err.fd();
    options.video = VideoChoice::headless;
    options.snapshot_path = std::move(snapshot);
    options.snapshot_of_whole_picture_only = whole_picture_only;
    options.wall_clock = std::move(wall_clock);
    options.command_tail = std::move(command_tail);
    platform = std::make_unique<HostPlatform>(std::move(options));
  }
  ~Host() {
    platform.reset();
    end();
    ::close(pipe_[0]);
  }
  void type(const std::string& bytes) {
    if (bytes.empty()) return;
    ASSERT_EQ(::write(pipe_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void end() {
    if (pipe_[1] >= 0) ::close(pipe_[1]);
    pipe_[1] = -1;
  }

  CapturedFd out, err;
  std::unique_ptr<HostPlatform> platform;

 private:
  int pipe_[2] = {-1, -1};
};

long elapsed_ms(steady_clock::time_point since) {
  return static_cast<long>(
      std::chrono::duration_cast<milliseconds>(steady_clock::now() - since).count());
}

TEST(HostPlatform, PromptsFromAPipe) {
  Host h("127.0.0.1\nabc\n99999\n-42\n");
  EXPECT_EQ(h.platform->read_line("VNC host: "), "127.0.0.1");
  EXPECT_EQ(h.platform->read_integer("VNC port: "), -42);
  // A script's answers are shown after their prompts, as typed on a PC.
  EXPECT_EQ(h.out.text(),
            "VNC host: 127.0.0.1\n"
            "VNC port: abc\n"
            "Redo from start\n"
            "VNC port: 99999\n"
            "Overflow\n"
            "Redo from start\n"
            "VNC port: -42\n");
}

TEST(HostPlatform, EndOfInputAnswersEmpty) {
  Host h("partial");
  EXPECT_EQ(h.platform->read_line("VNC host: "), "partial");
  EXPECT_EQ(h.platform->read_line("VNC host: "), "");
  EXPECT_EQ(h.platform->read_integer("VNC port: "), 0);
  EXPECT_EQ(h.out.text(), "VNC host: partial\nVNC host: \nVNC port: \n");
}

TEST(HostPlatform, TypedLineBecomesThePcBytes) {
  Host h("caf\xC3\xA9\n");
  EXPECT_EQ(h.platform->read_line("? "), "caf\x82");
  EXPECT_EQ(h.out.text(), "? caf\xC3\xA9\n");
}

TEST(HostPlatform, KeysTypedAfterThePromptsReachPollKey) {
  Host h("h\r\n7\r\nab\x1b\x1b\x1b[A\x7f\r\n");
  EXPECT_EQ(h.platform->read_line(""), "h");
  EXPECT_EQ(h.platform->read_integer(""), 7);
  const Bytes expected[] = {"a", "b", Bytes("\0\x01", 2), Bytes("\0\x48", 2), "\b", "\r"};
  for (const Bytes& key : expected)
    EXPECT_EQ(h.platform->poll_key(), key);
  EXPECT_EQ(h.platform->poll_key(), "");
}

TEST(HostPlatform, EachKeystrokeSetsTheBiosKeyboardFlagsItWasTypedWith) {
  // Ctrl+Left, Shift+Left, Alt+x and a letter, all read at once: the flags
  // at 0040:0017 are those of the keystroke poll_key just gave, and clear
  // once none waits (the terminal tells of no key held between keystrokes).
  Host h("\x1b[1;5D\x1b[1;2D\x1bxa");
  auto flags = [&] { return h.platform->read_far_byte(0x0040, 0x0017); };
  const std::pair<Bytes, int> expected[] = {
      {Bytes("\0\x73", 2), 0x04}, {Bytes("\0\x4B", 2), 0x02}, {Bytes("\0\x2D", 2), 0x08}, {"a", 0}};
  for (const auto& [key, held] : expected) {
    EXPECT_EQ(h.platform->poll_key(), key);
    EXPECT_EQ(flags(), held) << "after " << key.size() << "-byte key " << int(key.back());
  }
  EXPECT_EQ(h.platform->poll_key(), "");
  EXPECT_EQ(flags(), 0);
}

TEST(HostPlatform, PollKeyNeverWaits) {
  Host h("", /*end_input=*/false);
  const auto start = steady_clock::now();
  EXPECT_EQ(h.platform->poll_key(), "");
  EXPECT_LT(elapsed_ms(start), 20);
}

TEST(HostPlatform, LoneEscIsDecidedByTheWait) {
  Host h("", /*end_input=*/false);
  h.type("\x1b");
  EXPECT_EQ(h.platform->poll_key(), "");
  const auto start = steady_clock::now();
  h.platform->wait_for_input(2000, InputWait::keyboard);
  const long took = elapsed_ms(start);
  EXPECT_LT(took, 1000) << "the wait must not sleep past the ESC's deadline";
  EXPECT_EQ(h.platform->poll_key(), "\x1b");
}

// Esc pressed twice a quarter of a second apart: Alt+Esc, unless the first
// Esc was taken by a wait on the keyboard alone (the program drops the key
// that ends such a wait, so that Esc has not gone on and makes no pair).
TEST(HostPlatform, EscEscAtHumanSpeedIsAltEscUnlessTheFirstEndedAKeyboardWait) {
  const struct {
    InputWait wait;
    Bytes second;
  } cases[] = {{InputWait::keyboard_or_network, Bytes("\0\x01", 2)}, {InputWait::keyboard, "\x1b"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wait == InputWait::keyboard ? "keyboard only" : "keyboard or network");
    Host h("", /*end_input=*/false);
    auto take = [&] {
      const auto until = steady_clock::now() + milliseconds(1000);
      for (;;) {
        Bytes key = h.platform->poll_key();
        if (!key.empty() || steady_clock::now() > until) return key;
        h.platform->wait_for_input(100, c.wait);
      }
    };
    const auto first = steady_clock::now();
    h.type("\x1b");
    EXPECT_EQ(take(), "\x1b");
    std::this_thread::sleep_until(first + milliseconds(250));
    h.type("\x1b");
    EXPECT_EQ(take(), c.second);
  }
}

TEST(HostPlatform, WaitEndsWithAKeyOrAfterItsTime) {
  Host h("", /*end_input=*/false);
  auto start = steady_clock::now();
  h.platform->wait_for_input(60, InputWait::keyboard_or_network);
  EXPECT_GE(elapsed_ms(start), 55);

  std::thread typist([&] {
    std::this_thread::sleep_for(milliseconds(30));
    h.type("x");
  });
  start = steady_clock::now();
  h.platform->wait_for_input(5000, InputWait::keyboard);
  typist.join();
  EXPECT_LT(elapsed_ms(start), 2000);
  EXPECT_EQ(h.platform->poll_key(), "x");
}

TEST(HostPlatform, WaitStillSleepsAtTheEndOfInput) {
  // An ended pipe is always "readable"; the wait must not spin on it.
  Host h("");
  EXPECT_EQ(h.platform->poll_key(), "");
  const auto start = steady_clock::now();
  h.platform->wait_for_input(50, InputWait::keyboard_or_network);
  EXPECT_GE(elapsed_ms(start), 45);
}

// Lines of printable bytes, each ended by a CR: one key a byte.
std::string typing(std::size_t size) {
  std::string typed;
  for (std::size_t i = 0; typed.size() < size; ++i)
    typed += i % 80 == 79 ? '\r' : static_cast<char>('!' + i % 94);
  return typed;
}

// Keys taken as the program takes them, until count have come or a minute
// has passed; after_key runs after each.
std::string take_keys(HostPlatform& platform, std::size_t count,
                      const std::function<void(const std::string&)>& after_key = {}) {
  std::string taken;
  const auto deadline = steady_clock::now() + std::chrono::minutes(1);
  while (taken.size() < count && steady_clock::now() < deadline) {
    const Bytes key = platform.poll_key();
    if (key.empty()) {
      platform.wait_for_input(100, InputWait::keyboard);
      continue;
    }
    taken += key;
    if (after_key) after_key(taken);
  }
  return taken;
}

// A script that types far faster than keys are taken: only a little of it
// is read ahead of the keys taken (the rest waits in the file), and every
// key comes back, in order.
TEST(HostPlatform, FastInputIsReadOnlyAsItsKeysAreTaken) {
  const std::string typed = typing(256 << 10);
  CapturedFd file, out, err;
  ASSERT_EQ(::pwrite(file.fd(), typed.data(), typed.size(), 0), static_cast<ssize_t>(typed.size()));
  HostOptions options;
  options.input_fd = file.fd();
  options.output_fd = out.fd();
  options.error_fd = err.fd();
  options.video = VideoChoice::headless;
  HostPlatform platform(std::move(options));

  off_t most_ahead = 0;
  const std::string taken = take_keys(platform, typed.size(), [&](const std::string& so_far) {
    const off_t read = ::lseek(file.fd(), 0, SEEK_CUR);
    most_ahead = std::max(most_ahead, read - static_cast<off_t>(so_far.size()));
  });
  EXPECT_LE(most_ahead, 2048) << "bytes read ahead of the keys taken";
  ASSERT_EQ(taken.size(), typed.size());
  EXPECT_TRUE(taken == typed) << "the keys came back out of order";
}

// A megabyte pasted at a terminal, written as fast as the terminal takes it.
TEST(HostPlatform, AMegabytePastedAtATerminalComesBackWholeAndInOrder) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  const std::string typed = typing(1 << 20);
  std::string taken;
  {
    CapturedFd out, err;
    HostOptions options;
    options.input_fd = terminal;
    options.output_fd = out.fd();
    options.error_fd = err.fd();
    options.video = VideoChoice::headless;
    HostPlatform platform(std::move(options));
    EXPECT_EQ(platform.poll_key(), "");  // the terminal is in key mode from here on
    std::thread paste([&] {
      for (std::size_t at = 0; at < typed.size();) {
        const ssize_t n =
            ::write(master, typed.data() + at, std::min<std::size_t>(4096, typed.size() - at));
        if (n <= 0) return;
        at += static_cast<std::size_t>(n);
      }
    });
    taken = take_keys(platform, typed.size());
    paste.join();
  }
  ::close(terminal);
  ::close(master);
  ASSERT_EQ(taken.size(), typed.size());
  EXPECT_TRUE(taken == typed) << "the keys came back out of order";
}

// Held keystrokes (the program's queue is full) wait where they are: none is
// handed out and none ends a wait, and the file is read no further than a
// little ahead. Released, they come whole and in order.
TEST(HostPlatform, HeldKeysWaitInTheFileAndEndNoWait) {
  const std::string typed = typing(64 << 10) + "\x1b\x1b";
  CapturedFd file, out, err;
  ASSERT_EQ(::pwrite(file.fd(), typed.data(), typed.size(), 0), static_cast<ssize_t>(typed.size()));
  HostOptions options;
  options.input_fd = file.fd();
  options.output_fd = out.fd();
  options.error_fd = err.fd();
  options.video = VideoChoice::headless;
  HostPlatform platform(std::move(options));
  platform.hold_keystrokes(true);
  for (int i = 0; i < 3; ++i) {
    const auto start = steady_clock::now();
    platform.wait_for_input(100, InputWait::keyboard_or_network);
    EXPECT_GE(elapsed_ms(start), 90) << "a held key ended the wait";
    EXPECT_EQ(platform.poll_key(), "");
  }
  EXPECT_LE(::lseek(file.fd(), 0, SEEK_CUR), 2048) << "bytes read ahead of held keys";
  platform.hold_keystrokes(false);
  const std::string taken = take_keys(platform, typed.size() - 2);
  EXPECT_TRUE(taken == typed.substr(0, typed.size() - 2)) << "the held keys came back changed";
  Bytes last = platform.poll_key();
  for (int i = 0; i < 20 && last.empty(); ++i) {
    platform.wait_for_input(100, InputWait::keyboard);
    last = platform.poll_key();
  }
  EXPECT_EQ(last, Bytes("\0\x01", 2));
}

// An Alt+Esc typed behind held keys comes ahead of them, and ends a held wait.
TEST(HostPlatform, AnAltEscBehindHeldKeysComesAheadAndEndsAHeldWait) {
  Host h("abc", /*end_input=*/false);
  h.platform->hold_keystrokes(true);
  EXPECT_EQ(h.platform->poll_key(), "");
  std::thread typist([&] {
    std::this_thread::sleep_for(milliseconds(100));
    h.type("\x1b\x1b");
  });
  const auto start = steady_clock::now();
  h.platform->wait_for_input(3000, InputWait::keyboard_or_network);
  typist.join();
  EXPECT_LT(elapsed_ms(start), 2000);
  EXPECT_EQ(h.platform->poll_key(), Bytes("\0\x01", 2));
  EXPECT_EQ(h.platform->poll_key(), "");
  h.platform->hold_keystrokes(false);
  for (const char* k : {"a", "b", "c"})
    EXPECT_EQ(h.platform->poll_key(), k);
}

// With "/EOF" the end of input is Alt+Esc once the keys before it are taken:
// at once where the program waits on the keyboard alone (the 15-second
// wait), on the graphics screen only once the program says that the first
// complete picture is in.
TEST(HostPlatform, EndOfInputIsAltEscWithTheEofSwitchOnly) {
  for (const Bytes tail : {"", "/EOF"}) {
    SCOPED_TRACE(tail);
    const Bytes wait_key = tail.empty() ? Bytes() : Bytes("\0\x01", 2);
    Host h("x", /*end_input=*/true, "", {}, tail);
    EXPECT_EQ(h.platform->poll_key(), "x");
    h.platform->wait_for_input(20, InputWait::keyboard_or_network);
    EXPECT_EQ(h.platform->poll_key(), "");
    h.platform->wait_for_input(20, InputWait::keyboard);
    EXPECT_EQ(h.platform->poll_key(), wait_key);
    h.platform->set_graphics_mode();
    h.platform->wait_for_input(20, InputWait::keyboard_or_network);
    EXPECT_EQ(h.platform->poll_key(), "") << "nothing has come from the server";
    h.platform->picture_complete();
    EXPECT_EQ(h.platform->poll_key(), wait_key) << "the first complete picture is in";
  }
}

TEST(HostPlatform, PrintNumber) {
  Host h("");
  for (std::int16_t v : std::initializer_list<std::int16_t>{65, 0, -5, -32768, 32767})
    h.platform->print_number(v);
  EXPECT_EQ(h.out.text(), " 65  0 -5 -32768  32767 ");
}

TEST(HostPlatform, GraphicsModeTextGoesIntoThePictureOnly) {
  Host h("");
  h.platform->print_text("before ");
  h.platform->set_graphics_mode();
  h.platform->print_line("HI");
  h.platform->set_colour(15, std::nullopt);
  h.platform->locate(1, 1);
  h.platform->print_text("status");
  EXPECT_EQ(h.out.text(), "before ");
  int lit = 0;
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 16; ++x)
      lit += h.platform->screen().pixel(x, y) != 0;
  }
  EXPECT_GT(lit, 0) << "no text drawn at the top left";
  h.platform->set_text_mode();
  h.platform->print_line("back");
  EXPECT_EQ(h.out.text(), "before back\n");
}

TEST(HostPlatform, DrawingWaitsForTheGraphicsScreen) {
  Host h("");
  h.platform->plot_point(1, 1, 5);  // text mode: no pixels
  h.platform->set_graphics_mode();
  EXPECT_EQ(h.platform->screen().pixel(1, 1), 0);
  h.platform->plot_point(0, 0, 4);
  h.platform->fill_box(20, 20, 10, 10, 300);  // corners in any order, 300 drawn as 15
  h.platform->set_text_mode();
  h.platform->plot_point(0, 0, 5);  // the last picture stays as it stood
  EXPECT_EQ(h.platform->screen().pixel(0, 0), 4);
  EXPECT_EQ(h.platform->screen().pixel(15, 15), 15);
  EXPECT_THROW(h.platform->set_palette(16, 0), Fault);
  EXPECT_THROW(h.platform->set_palette(1, 64), Fault);
}

// A row of pixel values through a table lands as its colours plotted one
// by one would, cut at the screen's edges.
TEST(HostPlatform, MappedRowsDrawAsTheirColoursPointByPoint) {
  ColourTable table;
  for (std::size_t v = 0; v < 256; ++v)
    table[v] = static_cast<std::uint8_t>(v % 19);  // 16-18 drawn as 15
  std::vector<std::uint8_t> pixels(700);
  for (std::size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = static_cast<std::uint8_t>(i * 5);
  struct Case {
    std::int16_t column, row;
    std::size_t count;
  };
  for (const Case c : {Case{0, 0, 700}, Case{-30, 5, 100}, Case{600, 479, 100}, Case{3, 480, 10},
                       Case{-1, -1, 5}, Case{639, 7, 1}, Case{100, 9, 0}}) {
    Host mapped("");
    Host plotted("");
    mapped.platform->set_graphics_mode();
    plotted.platform->set_graphics_mode();
    mapped.platform->plot_mapped_points(c.column, c.row, std::span(pixels.data(), c.count), table);
    for (std::size_t i = 0; i < c.count; ++i) {
      plotted.platform->plot_point(static_cast<std::int16_t>(c.column + static_cast<int>(i)), c.row,
                                   table[pixels[i]]);
    }
    EXPECT_EQ(mapped.platform->screen().pixels(), plotted.platform->screen().pixels())
        << c.column << "," << c.row << " x" << c.count;
  }
}

TEST(HostPlatform, HeadlessThereIsNoClipboardAndItsOperationsDoNothing) {
  Host h("");
  EXPECT_FALSE(h.platform->clipboard_present());
  h.platform->set_graphics_mode();
  EXPECT_FALSE(h.platform->clipboard_present());
  h.platform->set_clipboard("text");
  const ClipboardChange change = h.platform->clipboard_change(100);
  EXPECT_FALSE(change.changed);
  EXPECT_TRUE(change.text.empty());
}

TEST(HostPlatform, FaultReportOnConsoleAndStandardError) {
  Host h("");
  h.platform->print_text("x");
  h.platform->report_fault("Illegal function call", 0x1A2B, 0x000C);
  const std::string lines =
      "\nIllegal function call in line 0 of module KESTREL  at address 1A2B:000C\n"
      "Hit any key to return to system\n";
  EXPECT_EQ(h.out.text(), "x" + lines);
  EXPECT_EQ(h.err.text(), lines);
}

TEST(HostPlatform, FaultReportAwaitsOneKey) {
  Host h("", /*end_input=*/false);
  std::thread typist([&] {
    std::this_thread::sleep_for(milliseconds(100));
    h.type("k");
  });
  const auto start = steady_clock::now();
  h.platform->report_fault("Overflow", 0, 0);
  typist.join();
  EXPECT_GE(elapsed_ms(start), 90);
  EXPECT_EQ(h.platform->poll_key(), "") << "the key that ended the wait is used up";
}

// A PNG read back as RGB.
std::vector<std::uint8_t> read_png(const std::string& path) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return {};
  return rgb;
}

TEST(HostPlatform, SnapshotOfTheLastGraphicsScreenAtTheEnd) {
  const testing::TempFile png("kestrel-host", ".png");
  const std::string& path = png.path;
  {
    Host h("", true, path);
    h.platform->set_graphics_mode();
    h.platform->fill_box(0, 0, 9, 9, 4);
    h.platform->set_palette(4, 63 + 256 * 21);
    h.platform->set_text_mode();
    h.platform->print_line("Server disconnected!");
    h.platform->end_program();
  }
  const auto rgb = read_png(path);
  ASSERT_EQ(rgb.size(), 640u * 480u * 3u);
  EXPECT_EQ(rgb[0], 255);
  EXPECT_EQ(rgb[1], 85);  // green 21
  EXPECT_EQ(rgb[2], 0);
  EXPECT_EQ(rgb[(10 * 640 + 10) * 3], 0);
}

// A snapshot that is to be the first complete picture is written only once
// the program has said that picture is in; a run that ends before it, a
// fault's included, leaves the path as it was.
TEST(HostPlatform, ASnapshotOfTheWholePictureOnlyIsNeverOfAPartialOne) {
  enum class End { picture_in, ended_before, fault_before };
  for (const End end : {End::picture_in, End::ended_before, End::fault_before}) {
    SCOPED_TRACE(static_cast<int>(end));
    const testing::TempFile png("kestrel-host", ".png");
    const std::string& path = png.path;
    {
      std::FILE* older = std::fopen(path.c_str(), "wb");
      ASSERT_NE(older, nullptr);
      std::fputs("an older picture", older);
      std::fclose(older);
    }
    {
      Host h("", true, path, {}, "", /*whole_picture_only=*/true);
      h.platform->set_graphics_mode();
      h.platform->fill_box(0, 0, 9, 9, 4);
      if (end == End::picture_in) h.platform->picture_complete();
      if (end == End::fault_before) {
        h.platform->report_fault("Overflow", 0, 0);
      } else {
        h.platform->end_program();
      }
      EXPECT_FALSE(h.platform->snapshot_failed());
    }
    const auto rgb = read_png(path);
    if (end == End::picture_in) {
      ASSERT_EQ(rgb.size(), 640u * 480u * 3u);
      EXPECT_EQ(rgb[0], 170);  // red, colour 4
    } else {
      EXPECT_TRUE(rgb.empty());
      std::FILE* f = std::fopen(path.c_str(), "rb");
      ASSERT_NE(f, nullptr);
      char text[32] = {};
      EXPECT_EQ(std::fread(text, 1, sizeof text - 1, f), 16u);
      std::fclose(f);
      EXPECT_STREQ(text, "an older picture");
    }
  }
}

TEST(HostPlatform, NoSnapshotWithoutGraphics) {
  const testing::TempFile png("kestrel-host", ".png");
  const std::string& path = png.path;
  {
    Host h("", true, path);
    h.platform->end_program();
  }
  EXPECT_NE(::access(path.c_str(), F_OK), 0);
}

TEST(HostPlatform, FaultInGraphicsModeIsShownInThePictureAndSaved) {
  const testing::TempFile png("kestrel-host", ".png");
  const std::string& path = png.path;
  {
    Host h("", true, path);
    h.platform->set_graphics_mode();
    h.platform->report_fault("Overflow", 0xBEEF, 0x0001);
    EXPECT_EQ(h.out.text(), "") << "nothing reaches the terminal from the graphics screen";
    EXPECT_NE(h.err.text().find("Overflow in line 0 of module KESTREL  at address BEEF:0001"),
              std::string::npos);
    EXPECT_FALSE(h.platform->in_graphics_mode());
  }
  const auto rgb = read_png(path);
  ASSERT_FALSE(rgb.empty());
  int lit = 0;  // text row 2 holds the message (row 1 is the new line)
  for (int y = 16; y < 32; ++y) {
    for (int x = 0; x < 640; ++x)
      lit += rgb[(static_cast<std::size_t>(y) * 640 + static_cast<std::size_t>(x)) * 3] != 0;
  }
  EXPECT_GT(lit, 0);
}

TEST(HostPlatform, VectorsWithoutADriverAnswerNothing) {
  Host h("");
  RegisterBlock in{0x1234, 1, 2, 3, 4, 5, 6, 7, 0xFFFF, 0xFFFF};
  RegisterBlock out;
  h.platform->software_interrupt(0x21, in, out);
  EXPECT_EQ(out, in);
}

// The driver sits behind 0x61 over the same far memory the program reads:
// detection answers AX 0 with ES:DI at its configuration record, whose text
// ends in 0xFF, and the program finds that record through read_far_byte.
TEST(HostPlatform, DriverAnswersAtVector0x61OverTheSameFarMemory) {
  Host h("");
  RegisterBlock in;
  in.ax = 0x00FF;  // detect
  in.ds = in.es = 0xFFFF;
  RegisterBlock out;
  h.platform->software_interrupt(0x61, in, out);
  ASSERT_EQ(out.ax, 0);
  int end = -1;
  for (int n = 0; n < 256 && end < 0; ++n) {
    if (h.platform->read_far_byte(out.es, static_cast<std::uint16_t>(out.di + 32 + n)) == 0xFF)
      end = n;
  }
  EXPECT_GT(end, 0) << "no text ended by 0xFF in the configuration record";
}

TEST(HostPlatform, DataSegmentIsFarMemory) {
  Host h("");
  const DataSegment seg = h.platform->data_segment();
  EXPECT_NE(seg.segment, resident::ResidentDriver::segment);
  EXPECT_GE(seg.send_offset, seg.receive_offset + receive_area_size);
  auto receive = h.platform->data_bytes(seg.receive_offset, receive_area_size);
  ASSERT_EQ(receive.size(), receive_area_size);
  receive[0] = 0x5A;
  receive[4095] = 0xA5;
  auto send = h.platform->data_bytes(seg.send_offset, send_area_size);
  ASSERT_EQ(send.size(), send_area_size);
  send[1499] = 0x42;
  EXPECT_EQ(h.platform->read_far_byte(seg.segment, seg.receive_offset), 0x5A);
  EXPECT_EQ(
      h.platform->read_far_byte(seg.segment, static_cast<std::uint16_t>(seg.receive_offset + 4095)),
      0xA5);
  EXPECT_EQ(
      h.platform->read_far_byte(seg.segment, static_cast<std::uint16_t>(seg.send_offset + 1499)),
      0x42);
  EXPECT_EQ(h.platform->data_bytes(0xFFF0, 100).size(), 16u);  // the segment ends there
}

// The clock tests run in a zone of their own, three hours east of UTC, so
// that local time is told apart from UTC and no run depends on the machine's.
class FixedZone {
 public:
  FixedZone() {
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
    ::setenv("TZ", "<+03>-3", 1);
    ::tzset();
  }
  ~FixedZone() {
    if (saved_) {
      ::setenv("TZ", saved_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  FixedZone(const FixedZone&) = delete;
  FixedZone& operator=(const FixedZone&) = delete;

  // 2024-03-01 00:00:00 in this zone, as a real-time clock counts it.
  static constexpr std::time_t midnight = 1709251200 - 3 * 3600;

 private:
  std::optional<std::string> saved_;
};

TEST(HostPlatform, ClockIsLocalSecondsSinceMidnightInHundredths) {
  FixedZone zone;
  struct Case {
    const char* name;
    long seconds;
    long nanoseconds;
    long hundredths;
  };
  const Case cases[] = {
      {"just after midnight", 0, 10'000'000, 1},
      {"midnight exactly", 0, 0, 0},
      {"where single precision steps by 1/256", 32768, 10'000'000, 3276801},
      {"mid-morning", 38748, 240'000'000, 3874824},
      {"midday", 43200, 379'999'999, 4320037},
      {"just before midnight", 86399, 990'000'000, 8639999},
      {"midnight again", 86400, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const timespec now{FixedZone::midnight + c.seconds, c.nanoseconds};
    Host h("", true, "", [now] { return now; });
    const float seconds = h.platform->clock_seconds();
    // The contract's float, and in it the hundredth counted from midnight:
    // near midnight a float holds seconds to 1/128, so the hundredths are
    // read back in double precision.
    EXPECT_EQ(seconds, static_cast<float>(c.hundredths) / 100.0f);
    EXPECT_EQ(std::lround(static_cast<double>(seconds) * 100.0), c.hundredths);
  }
}

TEST(HostPlatform, ClockFollowsTheSystemClock) {
  FixedZone zone;
  Host h("");
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  const double expected = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec;
  if (expected > 86395) GTEST_SKIP() << "too close to midnight";
  EXPECT_NEAR(h.platform->clock_seconds(), expected, 2.0);
}

}  // namespace
}  // namespace kestrel::host
