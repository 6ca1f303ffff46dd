// The host's side of VNC authentication: DES from Nettle against references
// computed another way, the response the program sends for known passwords
// and challenges, the vncpasswd file, and the password read from standard
// input: what was typed before the question is dropped, the line after it
// comes back raw and is never shown.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <nettle/des.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <thread>

#include "host/des_cipher.h"
#include "host/host_platform.h"
#include "host/password_file.h"
#include "session/authentication.h"
#include "tests/host/captured_fd.h"
#include "tests/host/temp_files.h"

namespace kestrel::host {
namespace {

using Block16 = std::array<std::uint8_t, 16>;

std::array<std::uint8_t, 8> key_from_hex(const char* hex) {
  std::array<std::uint8_t, 8> key{};
  for (std::size_t i = 0; i < 8; ++i)
    key[i] = static_cast<std::uint8_t>(std::stoi(std::string(hex + 2 * i, 2), nullptr, 16));
  return key;
}

std::string hex(const std::uint8_t* b, std::size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    out += digits[b[i] >> 4];
    out += digits[b[i] & 15];
  }
  return out;
}
template <std::size_t N>
std::string hex(const std::array<std::uint8_t, N>& a) {
  return hex(a.data(), N);
}

// DES by a second path through Nettle: triple DES with three equal keys is
// encryption, decryption and encryption under one key, which is DES.
Block16 reference_des(const std::array<std::uint8_t, 8>& key, Block16 data) {
  std::array<std::uint8_t, 24> keys{};
  for (std::size_t i = 0; i < keys.size(); ++i)
    keys[i] = key[i % 8];
  des3_ctx ctx;
  static_cast<void>(des3_set_key(&ctx, keys.data()));  // weak keys give 0 but are set
  des3_encrypt(&ctx, data.size(), data.data(), data.data());
  return data;
}

// A key byte's bits reversed, bit by bit.
std::uint8_t reference_reversed(std::uint8_t b) {
  std::uint8_t r = 0;
  for (int bit = 0; bit < 8; ++bit)
    if (b & (1 << bit)) r = static_cast<std::uint8_t>(r | (0x80 >> bit));
  return r;
}

// What a VNC server expects: the challenge under the password's first 8
// bytes, zero-padded and bit-reversed, computed without the program's code.
Block16 reference_response(BytesView password, const Block16& challenge) {
  std::array<std::uint8_t, 8> key{};
  for (std::size_t i = 0; i < 8 && i < password.size(); ++i)
    key[i] = reference_reversed(byte_at(password, i));
  return reference_des(key, challenge);
}

Block16 block16(BytesView text) {
  Block16 b{};
  for (std::size_t i = 0; i < b.size() && i < text.size(); ++i)
    b[i] = byte_at(text, i);
  return b;
}

// A headless platform whose keyboard is a pipe the test types into.
class Host {
 public:
  explicit Host(std::optional<std::array<std::uint8_t, 8>> password_file = {}) {
    if (::pipe(pipe_) != 0) throw std::runtime_error("pipe");
    HostOptions options;
    options.input_fd = pipe_[0];
    options.output_fd = out.fd();
    options.error_fd = err.fd();
    options.video = VideoChoice::headless;
    options.password_file = password_file;
    platform = std::make_unique<HostPlatform>(std::move(options));
  }
  ~Host() {
    platform.reset();
    end();
    ::close(pipe_[0]);
  }
  void type(const std::string& bytes) {
    ASSERT_EQ(::write(pipe_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void end() {
    if (pipe_[1] >= 0) ::close(pipe_[1]);
    pipe_[1] = -1;
  }

  testing::CapturedFd out, err;
  std::unique_ptr<HostPlatform> platform;

 private:
  int pipe_[2] = {-1, -1};
};

TEST(HostDes, MatchesTripleDesWithThreeEqualKeysWeakKeysIncluded) {
  const char* const keys[] = {
      "0000000000000000",  // the empty password
      "0101010101010101",  // weak
      "fefefefefefefefe",  // weak
      "e0e0e0e0f1f1f1f1",  // weak
      "1e1e1e1e0e0e0e0e",  // "xxxxpppp" bit-reversed: semi-weak
      "011f011f010e010e",  // semi-weak
      "0123456789abcdef", "e84ad660c4721ae0", "ffffffffffffffff",
  };
  const Block16 data = block16("\x00\x11\x22\x33\x44\x55\x66\x77\x88\x99\xaa\xbb\xcc\xdd\xee\xff");
  for (const char* k : keys) {
    const auto key = key_from_hex(k);
    Block16 got = data;
    des_ecb_encrypt(key, got);
    EXPECT_EQ(hex(got), hex(reference_des(key, data))) << "key " << k;
    EXPECT_NE(got, data) << "key " << k;
    des_ecb_decrypt(key, got);
    EXPECT_EQ(got, data) << "key " << k;
  }
}

TEST(HostDes, KnownAnswerFromTheDesValidationSuite) {
  // Key 0123456789ABCDEF, plaintext "Now is t" (FIPS 81's example).
  std::array<std::uint8_t, 8> block = {'N', 'o', 'w', ' ', 'i', 's', ' ', 't'};
  des_ecb_encrypt(key_from_hex("0123456789abcdef"), block);
  EXPECT_EQ(hex(block), "3fa40e8a984d4815");
}

TEST(HostDes, ResponsesForKnownPasswordsAndChallengesMatchTheReference) {
  Host h;
  const Bytes passwords[] = {
      "", "xxxxpppp", "password", "pass", "longer than eight bytes", "\xff\x80\x01", "p\xc3\xa4ss"};
  const Block16 challenges[] = {
      block16(""),
      block16("\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff"),
      block16("\x9a\x4b\x0c\x61\xe7\x22\x35\xd0\x18\xf3\x77\x6e\xa1\x05\xbc\x42"),
  };
  for (const Bytes& pw : passwords) {
    for (const Block16& c : challenges) {
      EXPECT_EQ(hex(vnc_authentication_response(*h.platform, pw, c)),
                hex(reference_response(pw, c)))
          << "password of " << pw.size() << " bytes, challenge " << hex(c);
    }
  }
}

TEST(PasswordFile, TheVncpasswdPairAndTheSharedKey) {
  // `echo password | tigervncpasswd -f` writes these 8 bytes.
  const auto stored = key_from_hex("dbd83cfd727a1458");
  EXPECT_EQ(hex(encode_password_file("password")), "dbd83cfd727a1458");
  EXPECT_EQ(decode_password_file(stored), "password");
  // The key: 23 82 107 6 35 78 88 7, each byte bit-reversed.
  const std::uint8_t shared[8] = {23, 82, 107, 6, 35, 78, 88, 7};
  for (std::size_t i = 0; i < 8; ++i)
    EXPECT_EQ(password_file_key[i], reference_reversed(shared[i])) << i;
  // The file is the VNC response to the password under the shared key as a
  // password: the same DES and bit order, seen from the other side.
  const Bytes shared_as_password(reinterpret_cast<const char*>(shared), 8);
  Host h;
  const auto twice = vnc_authentication_response(*h.platform, shared_as_password,
                                                 block16(Bytes("password") + "password"));
  EXPECT_EQ(hex(twice), "dbd83cfd727a1458dbd83cfd727a1458");
  // Short passwords are padded with zeros, long ones cut at 8 bytes.
  EXPECT_EQ(decode_password_file(encode_password_file("abc")), "abc");
  EXPECT_EQ(decode_password_file(encode_password_file("abcdefghij")), "abcdefgh");
  EXPECT_EQ(decode_password_file(encode_password_file("")), "");
}

TEST(PasswordFile, TheFilesThatVncpasswdWritesAreRead) {
  for (const char* tool : {"tigervncpasswd", "tightvncpasswd"}) {
    if (std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) != 0) {
      const char* ci = std::getenv("CI");
      EXPECT_FALSE(ci && std::string(ci) == "true") << tool << " is not installed";
      std::printf("%s is not installed: not compared\n", tool);
      continue;
    }
    for (const char* pw : {"password", "123456", "xxxxpppp", "longer than eight"}) {
      const testing::TempFile file("kestrel-passwd");
      const std::string command =
          std::string("echo '") + pw + "' | " + tool + " -f > " + file.path + " 2>/dev/null";
      ASSERT_EQ(std::system(command.c_str()), 0) << tool;
      std::string why, warning;
      const auto stored = read_password_file(file.path, why, warning);
      ASSERT_TRUE(stored.has_value()) << why;
      EXPECT_EQ(*stored, encode_password_file(pw))
          << tool << " for a password of " << std::strlen(pw);
      EXPECT_EQ(decode_password_file(*stored), Bytes(pw).substr(0, 8)) << tool;
    }
  }
}

TEST(PasswordFile, AFileThatCannotBeUsedGivesOneLine) {
  const testing::TempFolder folder("kestrel-passwd-dir");
  ASSERT_FALSE(folder.path.empty());
  const std::string base = folder.path;
  auto write = [&](const std::string& name, const std::string& bytes, mode_t mode = 0600) {
    std::FILE* f = std::fopen((base + "/" + name).c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    ::chmod((base + "/" + name).c_str(), mode);
    return base + "/" + name;
  };
  const std::string fifo = base + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string stored_password = "\xdb\xd8\x3c\xfd\x72\x7a\x14\x58";
  struct Case {
    std::string path;
    const char* says;   // empty: the file is read
    const char* warns;  // empty: read without a word
  };
  const Case cases[] = {
      {base + "/missing", "cannot read the password file", ""},
      {base, "cannot read the password file", ""},  // a directory
      {fifo, "it is not a regular file", ""},       // with no writer: never waited on
      {write("empty", ""), "is too short: it holds 0 of the 8 bytes", ""},
      {write("seven", "1234567", 0644), "is too short: it holds 7 of the 8 bytes", ""},
      {write("eight", stored_password), "", ""},
      {write("sixteen", stored_password + std::string(8, 'x'), 0400), "", ""},
      {write("group", stored_password, 0640), "", "can be read by others (mode 0640)"},
      {write("world", stored_password, 0604), "", "can be read by others (mode 0604)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string why, warning;
    // Run aside, so that an open that blocks fails the case instead of the run.
    auto reading =
        std::async(std::launch::async, [&] { return read_password_file(c.path, why, warning); });
    if (reading.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
      ADD_FAILURE() << "the read blocked";
      ::close(::open(c.path.c_str(), O_WRONLY | O_NONBLOCK));  // a writer lets the open go on
    }
    const auto stored = reading.get();
    if (*c.says) {
      EXPECT_FALSE(stored.has_value());
      EXPECT_NE(why.find(c.says), std::string::npos) << why;
      EXPECT_NE(why.find(c.path), std::string::npos) << why;
      EXPECT_EQ(why.find('\n'), std::string::npos) << why;
    } else {
      ASSERT_TRUE(stored.has_value()) << why;
      EXPECT_EQ(decode_password_file(*stored), "password");
    }
    if (*c.warns) {
      EXPECT_NE(warning.find(c.warns), std::string::npos) << warning;
      EXPECT_NE(warning.find(c.path), std::string::npos) << warning;
      EXPECT_EQ(warning.find('\n'), std::string::npos) << warning;
    } else {
      EXPECT_EQ(warning, "");
    }
  }
}

TEST(HostPassword, TypedAheadIsDroppedAndTheLineAfterTheQuestionComesBackRawUnshown) {
  Host h;
  // Answered prompts, then keys: some taken as keystrokes, some still in the pipe.
  h.type("127.0.0.1\nabc");
  EXPECT_EQ(h.platform->read_line("VNC host: "), "127.0.0.1");
  EXPECT_EQ(h.platform->poll_key(), "a");
  h.type("def\n");
  const Bytes typed = "p\xc3\xa4ss w\xff rd";
  std::thread later([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    h.type(typed + "\r\nzz");
  });
  const Bytes got = h.platform->read_password("VNC password: ");
  later.join();
  EXPECT_EQ(got, typed) << "raw bytes, no conversion";
  EXPECT_EQ(h.out.text(), "VNC host: 127.0.0.1\nVNC password: \n");
  EXPECT_EQ(h.platform->poll_key(), "z") << "what follows the line stays for the keyboard";
}

TEST(HostPassword, TheEndOfInputGivesWhatCameBeforeIt) {
  Host h;
  std::thread later([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    h.type("half");
    h.end();
  });
  EXPECT_EQ(h.platform->read_password("VNC password: "), "half");
  later.join();
  EXPECT_EQ(h.out.text(), "VNC password: \n");
}

TEST(HostPassword, ASavedPasswordIsHandedOverOnceWithoutAQuestion) {
  Host h(encode_password_file("saved!"));
  EXPECT_TRUE(h.platform->password_saved());
  h.type("typed ahead");
  EXPECT_EQ(h.platform->read_password("VNC password: "), "saved!");
  EXPECT_EQ(h.out.text(), "");
  EXPECT_EQ(h.platform->poll_key(), "t") << "nothing typed is dropped without a question";

  Host none;
  EXPECT_FALSE(none.platform->password_saved());
}

}  // namespace
}  // namespace kestrel::host
