// Cut text between the wire's two forms and the host's UTF-8: the line ends,
// the characters Latin-1 lacks, and server bytes that are no UTF-8 at all.
#include "rfb/clipboard_text.h"

#include <gtest/gtest.h>

#include "rfb/client_messages.h"
#include "tests/fakes/rfb_fixtures.h"

namespace kestrel {
namespace {

using testing::Wire;

// The texts are Bytes, not C strings, because some entries hold a NUL: Bytes("a\0b", 3) states its
// length, where the bare literal would end at the NUL.
struct Case {
  const char* what;
  Bytes in;
  Bytes out;
};

// Each byte is taken as the code point of the same number, so 0xE9 becomes C3 A9 (0xC0 | 0xE9 >>
// 6, then 0x80 | 0xE9 & 0x3F). By the same rule 0x80 is U+0080.
TEST(ClipboardText, PlainCutTextFromTheServerIsLatin1) {
  const Case cases[] = {
      {"ASCII as it is", "KESTREL 1", "KESTREL 1"},
      {"each byte above 127 its own character", "caf\xE9 \xFF\x80", "caf\xC3\xA9 \xC3\xBF\xC2\x80"},
      {"CR LF as LF, a lone CR kept", "a\r\nb\rc\n", "a\nb\rc\n"},
      {"a NUL dropped", Bytes("a\0b", 3), "ab"},
      {"nothing", "", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(latin1_to_host(c.in), c.out) << c.what;
}

// A valid character gives one '?' however many bytes it has, while malformed input gives one for
// each byte: E2 82 cut short makes two, the surrogate three. The literals before "code 2" are
// split because a hex escape would otherwise swallow the 'c' as another digit.
TEST(ClipboardText, TheHostsTextGoesAsLatin1WithAQuestionMarkForTheRest) {
  const Case cases[] = {
      {"Latin-1 letters",
       "back \xC3\xBCn\xC3\xAF"
       "code 2",
       "back \xFCn\xEF"
       "code 2"},
      {"beyond Latin-1", "x\xE2\x82\xACy 3", "x?y 3"},
      {"a four-byte character is one '?'", "\xF0\x9F\x98\x80!", "?!"},
      {"U+00FF is the last kept", "\xC3\xBF\xC4\x80", "\xFF?"},
      {"CR LF as LF", "a\r\nb\n", "a\nb\n"},
      {"a stray continuation byte", "a\x80z", "a?z"},
      {"a character cut short", "a\xE2\x82", "a??"},
      {"an overlong form", "\xC0\xAF", "??"},
      {"a surrogate", "\xED\xA0\x80", "???"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(host_to_latin1(c.in), c.out) << c.what;
}

// The first entry's 13 bytes are nine up to and including the NUL and four letters after it, which
// must not come out. F4 90 80 80 would encode U+110000, so each of its bytes is replaced on its
// own.
TEST(ClipboardText, ExtendedTextFromTheServerBecomesValidUtf8WithLf) {
  const Case cases[] = {
      {"CR LF as LF, up to the NUL", Bytes("x\xE2\x82\xACy\r\nz\0ignored", 13),
       "x\xE2\x82\xACy\nz"},
      {"no NUL at all", "abc", "abc"},
      {"a broken byte as U+FFFD",
       "a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"beyond U+10FFFF: four broken bytes", "\xF4\x90\x80\x80",
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"the largest character kept", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(extended_to_host(c.in), c.out) << c.what;
}

// The lengths count the closing NUL: "one", CR LF, "two", CR LF and NUL make 11. A LF gets a CR
// only if none stands before it, and a LF at the very start has no byte before it to look at.
TEST(ClipboardText, TheHostsTextGoesExtendedWithCrLfAndANul) {
  const Case cases[] = {
      {"LF as CR LF", "one\ntwo\n", Bytes("one\r\ntwo\r\n\0", 11)},
      {"a CR LF already there stays one", "a\r\nb", Bytes("a\r\nb\0", 5)},
      {"a LF first", "\nx", Bytes("\r\nx\0", 4)},
      {"UTF-8 as it is", "\xE2\x82\xAC", Bytes("\xE2\x82\xAC\0", 4)},
      {"nothing but the NUL", "", Bytes("\0", 1)},
  };
  for (const Case& c : cases)
    EXPECT_EQ(host_to_extended(c.in), c.out) << c.what;
}

TEST(ClipboardText, ClientCutTextInBothForms) {
  EXPECT_EQ(client_cut_text_message("ab\xE9"),
            Wire{}.u8(6).u8(0).u8(0).u8(0).u32(3).text("ab\xE9").bytes);
  EXPECT_EQ(client_cut_text_message(""), Wire{}.u8(6).u8(0).u8(0).u8(0).u32(0).bytes);
  // The length is minus the size of the flags and what follows them.
  EXPECT_EQ(extended_cut_text_message(0x08000001),
            Wire{}.u8(6).fill(3, 0).u32(0xFFFFFFFC).u32(0x08000001).bytes);
  // Four bytes of flags and four of size make 8, so the length field is -8, 0xFFFFFFF8.
  EXPECT_EQ(extended_cut_text_message(0x1F000001, Wire{}.u32(1048576)),
            Wire{}.u8(6).fill(3, 0).u32(0xFFFFFFF8).u32(0x1F000001).u32(1048576).bytes);
}

}  // namespace
}  // namespace kestrel
