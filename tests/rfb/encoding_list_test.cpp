// What SetEncodings carries with and without "/ENCODINGS", byte for byte, and
// which lists a "/ENCODINGS=LIST" value gives.
#include <gtest/gtest.h>

#include "rfb/client_messages.h"
#include "rfb/encoding_list.h"
#include "tests/fakes/rfb_fixtures.h"

namespace kestrel {
namespace {

using testing::Wire;

// The count field is part of the comparison, so a third encoding could not slip in unnoticed: the
// whole message is 4 + 2 * 4 = 12 bytes.
TEST(SetEncodings, WithoutTheSwitchItIsRawAndRreByteForByte) {
  EXPECT_EQ(set_encodings_message(), Wire{}.u8(2).u8(0).u16(2).u32(0).u32(2).bytes);
}

// Pseudo-encodings are negative numbers sent as 32-bit two's complement: 0x100000000 - 223 is
// 0xFFFFFF21.
TEST(SetEncodings, TheSwitchAnnouncesTheEncodingsInOrderThenThePseudoEncodings) {
  const Bytes expected = Wire{}
                             .u8(2)             // SetEncodings
                             .u8(0)             // padding
                             .u16(9)            // nine encodings
                             .u32(1)            // CopyRect
                             .u32(16)           // ZRLE
                             .u32(5)            // Hextile
                             .u32(6)            // Zlib
                             .u32(2)            // RRE
                             .u32(0)            // Raw
                             .u32(0xFFFFFF21)   // DesktopSize, -223
                             .u32(0xFFFFFF20)   // LastRect, -224
                             .u32(0xFFFFFECC);  // ExtendedDesktopSize, -308
  EXPECT_EQ(set_encodings_message(preferred_encodings()), expected);
}

TEST(EncodingList, NamesInAnyCaseGiveThoseEncodingsInOrderThenThePseudoEncodings) {
  struct Case {
    // Only the encodings the list names go in real; the loop appends the three pseudo-encodings
    // that follow in each case.
    const char* list;
    std::vector<std::int32_t> real;
  };
  const Case cases[] = {
      {"raw", {0}},
      {"HEXTILE", {5}},
      {"ZRLE,copyRect", {16, 1}},
      {"zlib,rre,raw,hextile,copyrect,zrle", {6, 2, 0, 5, 1, 16}},
      {"hextile,Hextile,raw", {5, 0}},  // a name given twice counts once
  };
  for (const Case& c : cases) {
    Bytes unknown;
    const auto got = encodings_from_list(c.list, unknown);
    // This has to be an ASSERT: going on would dereference an empty optional below.
    ASSERT_TRUE(got.has_value()) << c.list;
    std::vector<std::int32_t> expected = c.real;
    expected.insert(expected.end(), {-223, -224, -308});
    EXPECT_EQ(*got, expected) << c.list;
  }
}

// One bad name refuses the whole list, even after good ones, and it comes back as it was typed:
// "Tight" keeps its capital. Names are not trimmed, so " raw" is unknown, and an encoding's number
// is no name, so "16" is too. A trailing or doubled comma makes an empty name.
TEST(EncodingList, AnUnknownOrEmptyNameIsGivenBackAndNothingElse) {
  struct Case {
    const char* list;
    const char* unknown;
  };
  const Case cases[] = {
      {"tight", "tight"},
      {"raw,Tight", "Tight"},
      {"", ""},
      {"raw,", ""},
      {"raw,,rre", ""},
      {" raw", " raw"},
      {"copyrect,zrle,jpeg", "jpeg"},
      {"16", "16"},
  };
  for (const Case& c : cases) {
    // Starting from a text that no case expects shows that an empty name is really written to
    // unknown, rather than the string having been empty all along.
    Bytes unknown = "not set";
    EXPECT_EQ(encodings_from_list(c.list, unknown), std::nullopt) << c.list;
    EXPECT_EQ(unknown, c.unknown) << c.list;
  }
}

}  // namespace
}  // namespace kestrel
