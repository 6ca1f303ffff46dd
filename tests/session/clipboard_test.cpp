// "/CLIP" over the fakes: what SetEncodings announces, the server's text
// reaching the host in both forms, the host's copies going out once each in
// the form the server takes, the extended clipboard's exchange byte for byte,
// the 1 MiB limit both ways, and a long message sent whole past a driver that
// has no room.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "host/zlib_streams.h"
#include "input/clipboard.h"
#include "session/main_loop.h"
#include "tests/fakes/deflater.h"
#include "tests/fakes/rfb_fixtures.h"

namespace kestrel {
namespace {

using testing::Harness;
using testing::Wire;

// Bits of the extended message's flags word: bit 0 names the format, bits 24 to 28 the action. All
// of them together are 0x1F000001, the client's own caps.
constexpr std::uint32_t text = 1u << 0;
constexpr std::uint32_t caps = 1u << 24;
constexpr std::uint32_t request = 1u << 25;
constexpr std::uint32_t peek = 1u << 26;
constexpr std::uint32_t notify = 1u << 27;
constexpr std::uint32_t provide = 1u << 28;
constexpr std::uint32_t mib = 1u << 20;

// ServerCutText, plain and extended (the length minus the flags' and data's size).
Bytes plain_cut(BytesView t) {
  return Wire{}.u8(3).fill(3, 0).u32(static_cast<std::uint32_t>(t.size())).text(t);
}
// The unsigned subtraction wraps to the two's complement of the size: with no data it is 0 - 4,
// 0xFFFFFFFC. The negative length is what tells this form from plain_cut's, as both have type 3.
Bytes extended_cut(std::uint32_t flags, BytesView data = {}) {
  return Wire{}
      .u8(3)
      .fill(3, 0)
      .u32(0u - static_cast<std::uint32_t>(4 + data.size()))
      .u32(flags)
      .text(data);
}
// A provide's payload as a server makes it: one zlib stream of the text's
// size and the text.
Bytes provided(BytesView wire_text) {
  // The size in front counts the whole of wire_text, so a caller that wants a closing NUL passes
  // it in and it is counted.
  return testing::zlib_compress(
      Wire{}.u32(static_cast<std::uint32_t>(wire_text.size())).text(wire_text));
}

Bytes inflated(BytesView stream) {
  host::ZlibStreams z;
  const std::uint16_t h = z.open();
  // Four MiB is room enough for these tests' texts in a single call, so the status must be ended,
  // which also shows that the client closed its stream properly. The string is then cut to what
  // was produced.
  std::string out(4 * mib, '\0');
  const InflateResult r =
      z.inflate(h, {reinterpret_cast<const std::uint8_t*>(stream.data()), stream.size()},
                {reinterpret_cast<std::uint8_t*>(out.data()), out.size()});
  EXPECT_EQ(r.status, InflateStatus::ended);
  out.resize(r.produced);
  return out;
}

// The ClientCutText messages among what the client wrote, each whole.
std::vector<Bytes> cut_texts(BytesView sent) {
  std::vector<Bytes> out;
  for (std::size_t at = 0; at < sent.size();) {
    const auto type = static_cast<std::uint8_t>(sent[at]);
    std::size_t size = 0;
    // Types 3, 4 and 5 are FramebufferUpdateRequest, KeyEvent and PointerEvent, whose sizes are
    // fixed.
    if (type == 3) size = 10;
    if (type == 4) size = 8;
    if (type == 5) size = 6;
    if (type == 6) {
      const BytesView field = sent.substr(at + 4, 4);
      std::uint32_t length = 0;
      for (const char c : field)
        length = length << 8 | static_cast<std::uint8_t>(c);
      // The header is 8 bytes and the length follows its sign: 3 gives 11 bytes in all, and
      // 0xFFFFFFF8, which is -8 for the extended form, gives 16.
      size = 8 + (static_cast<std::int32_t>(length) < 0 ? 0u - length : length);
      out.emplace_back(sent.substr(at, size));
    }
    EXPECT_NE(size, 0u) << "a client message of type " << int{type};
    // Without a size the next message cannot be found, and the loop would stand still for ever.
    if (size == 0) break;
    at += size;
  }
  return out;
}

// Through the handshake with the clipboard on, the server's caps (if any)
// taken and answered; what was sent is then cleared.
struct Clip : ::testing::Test {
  Harness h;
  // The tail and the host's clipboard are set before the handshake because SetEncodings, sent
  // during it, depends on both. Clearing what was sent leaves cut_texts a message boundary to
  // start from.
  void start(BytesView tail = "/CLIP", bool clipboard = true) {
    h.platform.tail = Bytes(tail);
    h.platform.clipboard = clipboard;
    h.run_handshake();
    h.driver.sent.clear();
  }
  void server_says(BytesView bytes) {
    h.driver.serve(bytes);
    h.passes_until_idle();
  }
  void host_copies(BytesView t) {
    h.platform.host_copies.emplace_back(t);
    h.passes_until_idle();
  }
  // Clearing after each look means that the next call returns only what was sent since, so a test
  // can check an exchange step by step.
  std::vector<Bytes> sent_cut_texts() {
    auto out = cut_texts(h.driver.sent);
    h.driver.sent.clear();
    return out;
  }
};

// Each expected message includes its count field, so an encoding too many or too few fails: three
// with the clipboard alone, five for "raw", the three pseudo-encodings and the clipboard's. The
// two cases without a clipboard differ only in "/INFO", and the line about it appears only with
// that switch.
TEST(ClipSetEncodings, ThePseudoEncodingJoinsTheListOnlyWhenThereIsAClipboard) {
  const Bytes default_list = Wire{}.u8(2).u8(0).u16(2).u32(0).u32(2);
  const Bytes pseudo = Wire{}.u32(0xFFFFFF21).u32(0xFFFFFF20).u32(0xFFFFFECC);
  const char* const no_clipboard = "No clipboard without a window: going on without it.";
  struct Case {
    const char* tail;
    bool clipboard;
    const char* encodings;  // /ENCODINGS=...; null: not given
    Bytes announced;
    bool says_none;
  };
  const Case cases[] = {
      {"/CLIP", true, nullptr, Wire{}.u8(2).u8(0).u16(3).u32(0).u32(2).u32(0xC0A1E5CE), false},
      {"/CLIP", true, "raw", Wire{}.u8(2).u8(0).u16(5).u32(0).text(pseudo).u32(0xC0A1E5CE), false},
      {"/CLIP", false, nullptr, default_list, false},
      {"/CLIP/INFO", false, nullptr, default_list, true},
      {"/INFO", true, nullptr, default_list, false},
  };
  for (const Case& c : cases) {
    Harness h;
    h.platform.tail = c.tail;
    h.platform.clipboard = c.clipboard;
    if (c.encodings) h.p.settings.switches.set_value("/ENCODINGS", c.encodings);
    h.run_handshake();
    const std::string what = std::string(c.tail) + (c.clipboard ? " clipboard" : " none");
    EXPECT_NE(h.driver.sent.find(c.announced), Bytes::npos) << what;
    const auto lines = h.platform.lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), no_clipboard), c.says_none ? 1 : 0) << what;
    // This follows "/ENCODINGS" alone; the clipboard's pseudo-encoding must not turn it on.
    EXPECT_EQ(h.p.display.whole_encoding_numbers, c.encodings != nullptr) << what;
  }
}

// A Bell (type 2) follows each cut text. It beeps only if the message before it was taken to its
// exact end, so two beeps show that neither length was misread. The provide's 10 bytes include the
// closing NUL, which the host does not get.
TEST_F(Clip, TheServersTextReachesTheHostInEitherFormAndTheStreamStaysInStep) {
  start();
  server_says(plain_cut("caf\xE9\r\nline 2") + "\x02");
  server_says(extended_cut(provide | text, provided(Bytes("x\xE2\x82\xACy\r\n\xC3\xA9\0", 10))) +
              "\x02");
  EXPECT_EQ(h.platform.clipboard_sets,
            (std::vector<Bytes>{"caf\xC3\xA9\nline 2", "x\xE2\x82\xACy\n\xC3\xA9"}));
  EXPECT_EQ(h.platform.beeps, 2);
  EXPECT_EQ(h.platform.inflate_opened.size(), 1u) << "one stream for the provide";
  EXPECT_EQ(h.platform.inflate_closes[h.platform.inflate_opened[0]], 1) << "and closed after it";
}

TEST(ClipOff, WithoutTheSwitchOrAClipboardCutTextIsSkippedAndNothingIsSent) {
  // The two ways to be off: a clipboard without the switch, and the switch without a clipboard.
  // The server's text must still be read past, which the single beep shows.
  for (const auto& [tail, clipboard] : {std::pair{"/INFO", true}, {"/CLIP", false}}) {
    Harness h;
    h.platform.tail = tail;
    h.platform.clipboard = clipboard;
    h.run_handshake();
    h.driver.sent.clear();
    h.driver.serve(plain_cut("text") + "\x02");
    h.platform.host_copies = {"copied"};
    h.passes_until_idle();
    EXPECT_TRUE(h.platform.clipboard_sets.empty()) << tail;
    EXPECT_TRUE(cut_texts(h.driver.sent).empty()) << tail;
    EXPECT_EQ(h.platform.beeps, 1) << tail;
  }
}

// No caps have come from the server, so the plain form is used. Five copies give three messages:
// the repeated one and the server's text coming back are left out. The lengths count Latin-1
// bytes, so the first is 14 although its UTF-8 is 16, and "x?y 3" is 5.
TEST_F(Clip, EachHostCopyGoesOutOnceAsLatin1AndTheServersOwnTextNeverComesBack) {
  start();
  host_copies(
      "back \xC3\xBCn\xC3\xAF"
      "code 2");
  host_copies("x\xE2\x82\xACy 3");
  host_copies("x\xE2\x82\xACy 3");  // the same again: no change
  host_copies("one\ntwo\n");
  server_says(plain_cut("from the server"));
  host_copies("from the server");  // the host's clipboard hearing of it
  EXPECT_EQ(sent_cut_texts(),
            (std::vector<Bytes>{Wire{}.u8(6).fill(3, 0).u32(14).text("back \xFCn\xEF"
                                                                     "code 2"),
                                Wire{}.u8(6).fill(3, 0).u32(5).text("x?y 3"),
                                Wire{}.u8(6).fill(3, 0).u32(8).text("one\ntwo\n")}));
}

TEST_F(Clip, TheExtendedClipboardExchangeByteForByte) {
  start();
  // Xtigervnc's caps: text without a limit, every action.
  server_says(extended_cut(caps | request | peek | notify | provide | text, Wire{}.u32(0)));
  // The client answers with caps of its own: flags and one size, 8 bytes, so the length is -8. The
  // size is its limit for text, 1 MiB.
  EXPECT_EQ(sent_cut_texts(),
            (std::vector<Bytes>{Wire{}.u8(6).fill(3, 0).u32(0xFFFFFFF8).u32(0x1F000001).u32(mib)}));

  // Since the server's caps include notify, a copy is only announced; the text waits until it is
  // requested.
  host_copies("a\nb\xE2\x82\xAC");
  EXPECT_EQ(sent_cut_texts(),
            (std::vector<Bytes>{Wire{}.u8(6).fill(3, 0).u32(0xFFFFFFFC).u32(notify | text)}))
      << "a notice, not the text";

  server_says(extended_cut(request | text));
  auto sent = sent_cut_texts();
  // An ASSERT, since the lines below index sent[0].
  ASSERT_EQ(sent.size(), 1u);
  // The length field at bytes 4 to 7 is left out, because it depends on how well the text
  // compressed; cut_texts has already relied on it to find the message's end.
  EXPECT_EQ(sent[0].substr(0, 4), Wire{}.u8(6).fill(3, 0).bytes);
  EXPECT_EQ(sent[0].substr(8, 4), Wire{}.u32(provide | text).bytes);
  const Bytes wire_text("a\r\nb\xE2\x82\xAC\0", 8);
  // The payload is compared after inflating, as the compressed bytes may rightly differ. The size
  // 8 counts "a", CR LF, "b", the euro sign's three bytes and the NUL.
  EXPECT_EQ(inflated(sent[0].substr(12)), Wire{}.u32(8).text(wire_text).bytes);
  EXPECT_EQ(h.platform.deflate_opened.size(), 1u);
  EXPECT_EQ(h.platform.deflate_closed, h.platform.deflate_opened);

  // Three messages, two answers: a peek is answered with a notice, because the host has text, and
  // a notice of text with a request for it. A notice without the text bit gets none.
  server_says(extended_cut(peek));
  server_says(extended_cut(notify | text));
  server_says(extended_cut(notify));  // the server's clipboard emptied: nothing to fetch
  EXPECT_EQ(sent_cut_texts(),
            (std::vector<Bytes>{Wire{}.u8(6).fill(3, 0).u32(0xFFFFFFFC).u32(notify | text),
                                Wire{}.u8(6).fill(3, 0).u32(0xFFFFFFFC).u32(request | text)}));

  server_says(extended_cut(provide | text, provided(Bytes("\xC3\xA9t\xC3\xA9\0", 6))));
  EXPECT_EQ(h.platform.clipboard_sets, (std::vector<Bytes>{"\xC3\xA9t\xC3\xA9"}));
  // The host reports the text that was just set on it. Announcing it would send the server its own
  // text back, so nothing may go out.
  host_copies("\xC3\xA9t\xC3\xA9");
  EXPECT_TRUE(sent_cut_texts().empty()) << "the server's own text back";
}

TEST_F(Clip, CapsWithoutNoticesGetTheHostsTextAsPlainCutText) {
  start();
  // x11vnc's caps: text up to 1 MiB; request, peek and provide, but no notify.
  server_says(extended_cut(caps | request | peek | provide | text, Wire{}.u32(mib)));
  sent_cut_texts();
  // Without notify the client cannot announce the copy, so it falls back to plain cut text and the
  // euro sign is lost to '?'.
  host_copies("x\xE2\x82\xACy");
  EXPECT_EQ(sent_cut_texts(), (std::vector<Bytes>{Wire{}.u8(6).fill(3, 0).u32(3).text("x?y")}));
}

// A request can go unanswered for two reasons: no text has been copied, or the text is too long
// for the server. The limit is measured on the wire form, so "12345" with its NUL is 6 bytes
// against 5. The calls that discard sent_cut_texts in between clear the caps answer and whatever
// the copy itself sent.
TEST_F(Clip, NoTextForARequestWhenTheHostHasNoneAndNoneBeyondTheServersLimit) {
  start();
  server_says(extended_cut(request | text));
  EXPECT_TRUE(sent_cut_texts().empty()) << "nothing copied yet";
  server_says(extended_cut(caps | request | notify | provide | text, Wire{}.u32(5)));
  sent_cut_texts();
  host_copies("12345");
  sent_cut_texts();
  server_says(extended_cut(request | text));
  EXPECT_TRUE(sent_cut_texts().empty()) << "6 bytes with its NUL, and the server takes 5";
}

TEST(ClipLimits, TextsOverOneMebibyteAreReadThroughAndDroppedWithALine) {
  struct Case {
    const char* what;
    Bytes server;  // sent by the server, then a Bell
    Bytes host;    // copied on the host
    // Size of the text that reached the host's clipboard, 0 for none; sent below is the size of
    // the whole message, so a text of 1 MiB counts 8 more for its header.
    std::size_t set;
    std::size_t sent;
    const char* line;
  };
  const Bytes exactly(mib, 'a');
  const Bytes over(mib + 1, 'a');
  // Each pair stands on either side of the limit: 1048576 bytes pass and 1048577 do not. For the
  // provided texts the limit applies to the inflated size; a run of one letter is tiny when
  // compressed.
  const Case cases[] = {
      {"plain, 1 MiB", plain_cut(exactly), "", mib, 0, nullptr},
      {"plain, one more", plain_cut(over), "", 0, 0,
       "Clipboard: the server's text of 1048577 bytes is over 1 MiB; dropped."},
      {"provided, 1 MiB", extended_cut(provide | text, provided(exactly)), "", mib, 0, nullptr},
      {"provided, one more", extended_cut(provide | text, provided(over)), "", 0, 0,
       "Clipboard: the server's text of 1048577 bytes is over 1 MiB; dropped."},
      {"copied, 1 MiB", "", exactly, 0, 8 + mib, nullptr},
      {"copied, one more", "", over, 0, 0,
       "Clipboard: the host's text of 1048577 bytes is over 1 MiB; not sent."},
  };
  for (const Case& c : cases) {
    Harness h;
    h.platform.tail = "/CLIP/INFO";
    h.platform.clipboard = true;
    h.run_handshake();
    h.driver.sent.clear();
    if (!c.server.empty()) h.driver.serve_in_pieces(c.server + "\x02", 4096);
    if (!c.host.empty()) h.platform.host_copies = {c.host};
    h.passes_until_idle();
    const std::size_t set =
        h.platform.clipboard_sets.empty() ? 0 : h.platform.clipboard_sets[0].size();
    EXPECT_EQ(set, c.set) << c.what;
    const auto texts = cut_texts(h.driver.sent);
    EXPECT_EQ(texts.empty() ? 0 : texts[0].size(), c.sent) << c.what;
    // The Bell comes after the text, so it beeps only if an oversized text was read to its end and
    // not abandoned halfway.
    EXPECT_EQ(h.platform.beeps, c.server.empty() ? 0 : 1) << c.what << ": out of step";
    if (c.line) {
      EXPECT_NE(h.platform.console.find(c.line), Bytes::npos) << c.what;
    }
    // A text within the limit must pass without any such line, so the prefix is looked for in
    // every case.
    EXPECT_EQ(h.platform.console.find("Clipboard:") != Bytes::npos, c.line != nullptr) << c.what;
  }
}

TEST_F(Clip, ALongMessageGoesOutWholeBeforeAnyKeyPastADriverWithNoRoom) {
  start();
  const Bytes copy(200000, 'q');
  // The driver takes a few writes at a time: the server reads slowly.
  h.driver.room = 3000;
  // Each read frees 1500 bytes of room, so the 200000-byte message needs many passes and is
  // refused again and again on the way.
  h.driver.on_read = [this] { *h.driver.room += 1500; };
  h.platform.host_copies = {copy};
  // A key typed once the message is under way.
  bool typed = false;
  // The key is held back until the driver has refused a write, which puts it in the middle of the
  // sending, and typed keeps it to a single press.
  h.platform.on_poll_key = [&]() -> Bytes {
    if (typed || h.driver.refused_writes == 0) return {};
    typed = true;
    return "k";
  };
  h.passes_until_idle();
  // Lifting the limit lets whatever is still waiting go out, so the checks below see the final
  // order.
  h.driver.room.reset();
  h.passes_until_idle();
  EXPECT_GT(h.driver.refused_writes, 0) << "the driver did refuse";
  const std::size_t message = h.driver.sent.find(Wire{}.u8(6).fill(3, 0).u32(200000).bytes);
  ASSERT_NE(message, Bytes::npos);
  EXPECT_EQ(h.driver.sent.substr(message + 8, copy.size()), copy) << "nothing inside it";
  const std::size_t key = h.driver.sent.find(Wire{}.u8(4).u8(1).u16(0).u32('k').bytes);
  ASSERT_NE(key, Bytes::npos) << "the key typed meanwhile still went";
  // Together with the unbroken run of 200000 letters checked above, a key found after the header
  // can only be after the message's end.
  EXPECT_GT(key, message + 8);
}

}  // namespace
}  // namespace kestrel
