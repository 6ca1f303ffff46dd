// ip_to_bytes with the whole number grammar, bytes_to_ip, the
// big-endian helpers, low_byte/high_byte and number_text. Pure conversions:
// the addresses here (10.0.0.1 and the like) are only text and bytes, and
// nothing in this file opens a socket or reaches a driver.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "platform/fault.h"
#include "tcpdrv/byte_order.h"
#include "tests/fakes/fake_platform.h"

namespace kestrel {
namespace {

Bytes quad(int a, int b, int c, int d) {
  return Bytes{static_cast<char>(a), static_cast<char>(b), static_cast<char>(c),
               static_cast<char>(d)};
}

std::string show(BytesView bytes) {
  std::string out = "[";
  for (std::size_t i = 0; i < bytes.size(); ++i)
    out += (i ? "," : "") + std::to_string(byte_at(bytes, i));
  return out + "]";
}

std::optional<FaultKind> fault_of(BytesView text) {
  try {
    ip_to_bytes(text);
  } catch (const Fault& f) {
    return f.kind;
  }
  return std::nullopt;
}

// --- ip_to_bytes: texts that give four bytes ---------------------------------------

struct Good {
  const char* text;
  Bytes bytes;
};

TEST(IpToBytes, FourBytes) {
  const Good cases[] = {
      /* Plain dotted quads */
      {"10.0.0.1", quad(10, 0, 0, 1)},
      {"127.0.0.1", quad(127, 0, 0, 1)},
      {"255.255.255.255", quad(255, 255, 255, 255)},
      {"0.0.0.0", quad(0, 0, 0, 0)},
      {"010.001.000.009", quad(10, 1, 0, 9)},
      /* The fourth part is the rest of the text, a number itself */
      {"1.2.3.4.5", quad(1, 2, 3, 4)},  // 4.5 rounds to the even 4
      {"1.2.3.4.6", quad(1, 2, 3, 5)},
      {"1.2.3.5.5", quad(1, 2, 3, 6)},  // 5.5 rounds to the even 6
      {"1.2.3.4.5.6", quad(1, 2, 3, 4)},
      {"1.2.3.4.50000000000000000000001", quad(1, 2, 3, 5)},  // just above half: every digit counts
      {"1.2.3.254.49999999999999999999", quad(1, 2, 3, 254)},
      {"1.2.3.0.5", quad(1, 2, 3, 0)},
      {"1.2.3.0.51", quad(1, 2, 3, 1)},
      {"1.2.3.254.5", quad(1, 2, 3, 254)},
      {"1.2.3.", quad(1, 2, 3, 0)},  // nothing after the last dot
      {"1.2.3.4x", quad(1, 2, 3, 4)},
      {"1.2.3.4:5900", quad(1, 2, 3, 4)},
      /* A part not beginning with a number is worth 0 */
      {"a.b.c.d", quad(0, 0, 0, 0)},
      {"...", quad(0, 0, 0, 0)},
      {"x1.2.3.4", quad(0, 2, 3, 4)},
      {"1.2.3.x4", quad(1, 2, 3, 0)},
      {"+.-.E5.D", quad(0, 0, 0, 0)},  // a sign alone, an exponent with nothing before it
      {"1a.2b.3c.4d", quad(1, 2, 3, 4)},
      /* Signs */
      {"+1.+2.+3.+4", quad(1, 2, 3, 4)},
      {"-0.-0.0.-0.4", quad(0, 0, 0, 0)},  // -0.4 rounds to 0
      {"--5.1.1.1", quad(0, 1, 1, 1)},     // a second sign cannot continue the number
      /* Blanks, tabs, CR and LF are skipped anywhere in a number */
      {" 10. 0 .0\t.\r\n1", quad(10, 0, 0, 1)},
      {"1 2.3 4.5 6.7 8", quad(12, 34, 56, 78)},
      {"- 0. + 2. 1 e 2. 2 5 5", quad(0, 2, 100, 255)},
      {"\t&H FF.& h 1 0.1.1", quad(255, 16, 1, 1)},
      /* Exponents, with E or D, either case, optional sign */
      {"1E2.2e1.1D2.1d0", quad(100, 20, 100, 1)},
      {"1E+2.25E-1.2.255E0", quad(100, 2, 2, 255)},  // 25E-1 = 2.5 rounds to 2
      {"1E.1E+.1E-.1D", quad(1, 1, 1, 1)},           // an exponent without digits is 0
      {"1.2.3.1.E2", quad(1, 2, 3, 100)},
      {"1.2.3..25E3", quad(1, 2, 3, 250)},                  // .25E3
      {"1.2.3.0E99999999999999999999", quad(1, 2, 3, 0)},   // zero stays zero
      {"1.2.3.5E-99999999999999999999", quad(1, 2, 3, 0)},  // vanishingly small
      {"1.2.3.25500000E-5", quad(1, 2, 3, 255)},
      {"1.2.3.0.0255E4", quad(1, 2, 3, 255)},  // the last piece, 0.0255E4, is 255
      /* Hexadecimal and octal integers */
      {"&HFF.&H0.&h7f.&Ha", quad(255, 0, 127, 10)},
      {"&O377.&o10.&O0.&O7", quad(255, 8, 0, 7)},
      {"&H.&O.&.&X1", quad(0, 0, 0, 0)},  // no digits; "&" with no H or O is no number
      {"&O78.&HFG.&H00000000FF.&O0377", quad(7, 15, 255, 255)},
      {"&H1.5.&O1.5", quad(1, 5, 1, 5)},    // the dot cannot continue a hex or octal integer
      {"-&H10.1.1.1", quad(0, 1, 1, 1)},    // a sign then no decimal digits
      {"  &H10.1.1.1", quad(16, 1, 1, 1)},  // blanks before &H
  };
  for (const Good& c : cases) {
    Bytes got;
    try {
      got = ip_to_bytes(c.text);
    } catch (const Fault& f) {
      ADD_FAILURE() << "text=\"" << c.text << "\" raised " << fault_message(f.kind);
      continue;
    }
    EXPECT_EQ(show(got), show(c.bytes)) << "text=\"" << c.text << "\"";
  }
}

// --- ip_to_bytes: fewer than three dots ----------------------------------------------

TEST(IpToBytes, FewerThanThreeDotsGivesTheEmptyString) {
  for (const char* text :
       {"", "10", "10.0", "10.0.0", "1.2.3 4", "..", "a.b.c", "1.2.300", "1.2.99999"}) {
    EXPECT_EQ(show(ip_to_bytes(text)), "[]") << "text=\"" << text << "\"";
  }
}

TEST(IpToBytes, AMissingDotIsFoundBeforeALaterPartIsLookedAt) {
  // With two dots the first two parts are valued (and may fault) before the
  // third dot is missed; bytes already made are dropped.
  EXPECT_EQ(fault_of("300.1"), FaultKind::illegal_function_call);
  EXPECT_EQ(fault_of("1.300"), std::nullopt) << "the second part has no dot: never valued";
  EXPECT_EQ(fault_of("1.2.300"), std::nullopt);
}

// --- ip_to_bytes: faults ---------------------------------------------------------------

struct Bad {
  const char* text;
  FaultKind kind;
};

TEST(IpToBytes, OutOfRangeRaisesIllegalFunctionCallWithin16BitsAndOverflowBeyond) {
  constexpr auto illegal = FaultKind::illegal_function_call;
  constexpr auto overflow = FaultKind::overflow;
  const Bad cases[] = {
      /* Rounds outside 0-255 but fits a signed 16-bit integer */
      {"1.2.3.255.5", illegal},  // 255.5 rounds to the even 256
      {"1.2.3.256", illegal},
      {"256.0.0.1", illegal},
      {"-1.0.0.1", illegal},
      {"1.2.3.-0.6", illegal},  // -0.6 rounds to -1
      {"1.2.3.32767", illegal},
      {"1.2.3.32767.4", illegal},
      {"1.2.3.-32768", illegal},
      {"1.2.3.-32768.5", illegal},  // rounds to the even -32768
      {"1.2.3.&H100", illegal},
      {"1.2.3.&H7FFF", illegal},
      {"1.2.3.&O400", illegal},
      {"1.2.3.1E3", illegal},
      {"1.2.3.3.2767E4", illegal},
      /* Beyond a signed 16-bit integer */
      {"1.2.3.32768", overflow},
      {"1.2.3.32767.5", overflow},  // rounds to the even 32768
      {"1.2.3.-32769", overflow},
      {"1.2.3.-32768.6", overflow},
      {"1.2.3.&H8000", overflow},
      {"1.2.3.&HFFFF", overflow},  // 65535, not a 16-bit constant's -1
      {"1.2.3.&HFFFFFFFFFFFFFFFFFFFF", overflow},
      {"1.2.3.&O100000", overflow},
      {"1.2.3.1E5", overflow},
      {"1.2.3.1E400", overflow},
      {"1.2.3.1E99999999999999999999", overflow},
      {"1.2.3.-1D10", overflow},
      {"1.2.3.99999999999999999999999999", overflow},
      {"1 0 0 0 0 0.1.1.1", overflow},
  };
  for (const Bad& c : cases) {
    const auto got = fault_of(c.text);
    ASSERT_TRUE(got.has_value()) << "text=\"" << c.text << "\" raised nothing";
    EXPECT_EQ(fault_message(*got), fault_message(c.kind)) << "text=\"" << c.text << "\"";
  }
}

TEST(IpToBytes, TheFirstPartThatFaultsIsTheOneReported) {
  EXPECT_EQ(fault_of("99999.300.1.1"), FaultKind::overflow);
  EXPECT_EQ(fault_of("300.99999.1.1"), FaultKind::illegal_function_call);
}

// --- The guarded variant: each byte a step of its own ------------------------------------

TEST(IpToBytesGuarded, BeforeTheFirstKeyAFaultEndsTheProgram) {
  testing::FakePlatform platform;
  bool skip = false;
  FaultGuard guard{platform, skip};
  EXPECT_EQ(show(ip_to_bytes(guard, "10.0.0.1")), show(quad(10, 0, 0, 1)));
  EXPECT_THROW(ip_to_bytes(guard, "1.2.3.256"), ProgramEnd);
  EXPECT_EQ(platform.fault, "Illegal function call");
}

TEST(IpToBytesGuarded, WithFaultsSkippedAFaultingPartGivesNoByte) {
  testing::FakePlatform platform;
  bool skip = true;
  FaultGuard guard{platform, skip};
  EXPECT_EQ(show(ip_to_bytes(guard, "1.2.300.4")), "[1,2,4]");
  EXPECT_EQ(show(ip_to_bytes(guard, "1.2.3.99999")), "[1,2,3]");
  EXPECT_EQ(show(ip_to_bytes(guard, "300.1")), "[]");
  EXPECT_FALSE(platform.fault.has_value());
}

// --- The grammar on its own, beyond 0-255 ---------------------------------------------

TEST(RoundedNumberValue, FollowsTheGrammarAndRoundsHalfToEven) {
  const std::pair<const char*, std::int64_t> cases[] = {
      {"", 0},
      {"  ", 0},
      {"0.5", 0},
      {"1.5", 2},
      {"2.5", 2},
      {"-2.5", -2},
      {"-3.5", -4},
      {"-0.5", 0},
      {"  -1 2 3", -123},
      {".5", 0},
      {".51", 1},
      {"0.05E1", 0},
      {"0.051E1", 1},
      {"1.5E0", 2},
      {"25E-1", 2},
      {"35E-1", 4},
      {"1D3", 1000},
      {"1e-1", 0},
      {"&H7FFF", 32767},
      {"&o17", 15},
      {"&HfF", 255},
      {"&", 0},
      {"&H", 0},
      {"E", 0},
      {"1E", 1},
      {"1.", 1},
      {"1..5", 1},
      {"12#", 12},
      {"007", 7},
      {"0000.50001", 1},
      {"32767.5", 32768},
      {"-32768.5", -32768},
  };
  for (const auto& [text, value] : cases) {
    EXPECT_EQ(rounded_number_value(text), value) << "text=\"" << text << "\"";
  }
}

// --- bytes_to_ip ---------------------------------------------------------------------

TEST(BytesToIp, LeastSignificantByteFirst) {
  EXPECT_EQ(bytes_to_ip(10 | 0 << 8 | 0 << 16 | 1 << 24), "10.0.0.1");
  EXPECT_EQ(bytes_to_ip(0), "0.0.0.0");
  EXPECT_EQ(bytes_to_ip(-1), "255.255.255.255");
  EXPECT_EQ(bytes_to_ip(static_cast<std::int32_t>(0x80000000u)), "0.0.0.128");
  EXPECT_EQ(bytes_to_ip(0x0403020A), "10.2.3.4");
  EXPECT_EQ(bytes_to_ip(0x2A07A8C0), "192.168.7.42");
}

TEST(BytesToIp, RoundTripsWithIpToBytes) {
  for (const char* text : {"10.0.0.1", "192.168.1.20", "255.0.255.0", "1.2.3.4"}) {
    const Bytes b = ip_to_bytes(text);
    const auto value = static_cast<std::int32_t>(static_cast<std::uint32_t>(byte_at(b, 0)) |
                                                 static_cast<std::uint32_t>(byte_at(b, 1)) << 8 |
                                                 static_cast<std::uint32_t>(byte_at(b, 2)) << 16 |
                                                 static_cast<std::uint32_t>(byte_at(b, 3)) << 24);
    EXPECT_EQ(bytes_to_ip(value), text);
  }
}

// --- be16_value, be16_bytes ----------------------------------------------------------------

TEST(Be16Value, FirstByteHigh) {
  EXPECT_EQ(be16_value("\xFF\xFF"), 65535);
  EXPECT_EQ(be16_value(Bytes("\x80\x00", 2)), 32768);
  EXPECT_EQ(be16_value("\x01\x02"), 258);
  EXPECT_EQ(be16_value(Bytes("\x00\x00", 2)), 0);
  EXPECT_EQ(be16_value("\x01\x02\x03"), 258) << "bytes after the second are ignored";
}

TEST(Be16Value, FewerThanTwoBytesIsAnIllegalFunctionCall) {
  for (const Bytes& b : {Bytes{}, Bytes("\x01")}) {
    try {
      be16_value(b);
      ADD_FAILURE() << b.size();
    } catch (const Fault& f) {
      EXPECT_EQ(f.kind, FaultKind::illegal_function_call);
    }
  }
}

TEST(Be16Bytes, HighByteFirstOverTheWholeDomainAndBack) {
  EXPECT_EQ(be16_bytes(640), Bytes("\x02\x80", 2));
  EXPECT_EQ(be16_bytes(0), Bytes("\x00\x00", 2));
  EXPECT_EQ(be16_bytes(32767), Bytes("\x7F\xFF", 2));
  for (int v = 0; v <= 32767; ++v) {
    const Bytes b = be16_bytes(static_cast<std::int16_t>(v));
    ASSERT_EQ(b.size(), 2u);
    ASSERT_EQ(byte_at(b, 0), v >> 8) << v;
    ASSERT_EQ(byte_at(b, 1), v & 0xFF) << v;
    ASSERT_EQ(be16_value(b), v) << v;
  }
}

TEST(Be16Bytes, ANegativeValueIsAnIllegalFunctionCall) {
  for (int v : {-1, -256, -32768}) {
    try {
      be16_bytes(static_cast<std::int16_t>(v));
      ADD_FAILURE() << v;
    } catch (const Fault& f) {
      EXPECT_EQ(f.kind, FaultKind::illegal_function_call) << v;
    }
  }
}

// --- low_byte, high_byte ------------------------------------------------------------------

TEST(LowHighByte, NamedValues) {
  EXPECT_EQ(low_byte(258), 2);
  EXPECT_EQ(high_byte(258), 1);
  EXPECT_EQ(low_byte(static_cast<std::uint16_t>(-1)), 255);
  EXPECT_EQ(high_byte(static_cast<std::uint16_t>(-1)), 255);
}

TEST(LowHighByte, OverEveryWord) {
  for (int w = 0; w <= 0xFFFF; ++w) {
    const auto word = static_cast<std::uint16_t>(w);
    ASSERT_EQ(low_byte(word), w % 256) << w;
    ASSERT_EQ(high_byte(word), w / 256) << w;
    ASSERT_EQ(high_byte(word) * 256 + low_byte(word), w);
  }
}

// --- number_text ---------------------------------------------------------------------------

TEST(NumberText, BlankBeforeZeroAndPositiveMinusBeforeNegative) {
  EXPECT_EQ(number_text(0), " 0");
  EXPECT_EQ(number_text(65), " 65");
  EXPECT_EQ(number_text(-1), "-1");
  EXPECT_EQ(number_text(-32768), "-32768");
  EXPECT_EQ(number_text(32767), " 32767");
  EXPECT_EQ(number_text(4096), " 4096");
  EXPECT_EQ(number_text(INT64_MIN), "-9223372036854775808");
  EXPECT_EQ(number_text(INT64_MAX), " 9223372036854775807");
}

}  // namespace
}  // namespace kestrel
