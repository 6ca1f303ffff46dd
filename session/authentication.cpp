/*
 * Carries the password exchange through the security state over several main loop passes. The
 * first stage needs the security type and the challenge together, asks the user and sends the
 * response; the second waits for the result and either opens the way to ServerInit or ends the
 * program. awaiting_security_result in the session tells the stages apart, since the bytes at the
 * front of receive_buffer do not say which message they belong to.
 */
#include "session/authentication.h"

#include "platform/wipe.h"
#include "program/program.h"
#include "rfb/client_messages.h"
#include "rfb/messages.h"
#include "tcpdrv/driver_client.h"

namespace kestrel {

namespace {

constexpr std::size_t security_type_size = 4;
constexpr std::size_t challenge_size = 16;
constexpr std::size_t security_result_size = 4;
constexpr std::uint32_t result_too_many_attempts = 2;

// Swaps the halves of the byte, then the pairs within each half, then the neighbours within each
// pair: 0x61 becomes 0x16, then 0x49, then 0x86.
std::uint8_t reversed_bits(std::uint8_t b) {
  b = static_cast<std::uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
  b = static_cast<std::uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
  return static_cast<std::uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

bool password_to_give(Program& p) {
  return p.settings.switches.on("/PASSWORD") || p.platform.password_saved();
}

[[noreturn]] void password_refused(Program& p, std::uint32_t result) {
  tcp_close(p, p.session.connection_handle);
  p.platform.print_line(result == result_too_many_attempts
                            ? "Authentication failed: too many attempts."
                            : "Authentication failed.");
  end_program(p.platform, 1);
}

// Needs all 20 bytes, type and challenge, in the buffer: the caller checks this, and nothing here
// waits for the server.
void answer_challenge(Program& p) {
  ReceiveBuffer& buffer = p.session.receive_buffer;
  buffer.skip(security_type_size);
  std::array<std::uint8_t, challenge_size> challenge{};
  const BytesView sent = buffer.view(0, challenge_size);
  for (std::size_t i = 0; i < challenge.size(); ++i)
    challenge[i] = byte_at(sent, i);
  buffer.skip(challenge_size);

  p.platform.print_line("The server asks for a password.");
  // Keys typed ahead of the question may be the password itself: they are
  // not sent once the session runs, and the shift states they were typed
  // with go with them (else a later key would take over a dropped key's Alt).
  if (!p.platform.password_saved()) {
    p.keyboard.key_queue.clear();
    p.keyboard.key_flags.clear();
    p.keyboard.key_records.clear();
  }
  Bytes password = p.platform.read_password("VNC password: ");
  const std::array<std::uint8_t, 16> response =
      vnc_authentication_response(p.platform, password, challenge);
  wipe(password);
  tcp_put(p, p.session.connection_handle, vnc_authentication_response_message(response));
  // From here the next 4 bytes are a result. Without the flag an accepting 0 would be read as
  // security type 0, the server's refusal.
  p.session.awaiting_security_result = true;
}

void take_security_result(Program& p) {
  const std::uint32_t result = p.session.receive_buffer.u32();
  p.session.awaiting_security_result = false;
  // Does not return, so ClientInit goes out only after a result of 0.
  if (result != 0) password_refused(p, result);
  p.platform.print_line("Server accepted the password. Continuing...");
  tcp_put(p, p.session.connection_handle, client_init_message());
  p.session.protocol_state = ProtocolState::server_init;
}

}  // namespace

std::array<std::uint8_t, 8> vnc_password_key(BytesView password) {
  std::array<std::uint8_t, 8> key{};
  for (std::size_t i = 0; i < key.size() && i < password.size(); ++i)
    key[i] = reversed_bits(byte_at(password, i));
  return key;
}

std::array<std::uint8_t, 16> vnc_authentication_response(
    Platform& platform, BytesView password, const std::array<std::uint8_t, 16>& challenge) {
  std::array<std::uint8_t, 8> key = vnc_password_key(password);
  std::array<std::uint8_t, 16> response = challenge;
  // Encrypts in place: response goes in holding the challenge and comes out holding the answer.
  platform.des_encrypt(key, response);
  wipe(std::span<std::uint8_t>(key));
  return response;
}

bool handle_vnc_authentication(Program& p) {
  const ReceiveBuffer& buffer = p.session.receive_buffer;
  if (p.session.awaiting_security_result) {
    if (buffer.size() >= security_result_size) take_security_result(p);
    return true;
  }
  // The size test comes first so that the type's low byte, at index 3, is there to read.
  if (buffer.size() < security_type_size ||
      buffer[security_type_size - 1] != security_type::vnc_authentication || !password_to_give(p)) {
    return false;
  }
  // True even while the challenge is incomplete: false would let the security handler take type 2
  // as unsupported and end the program.
  if (buffer.size() >= security_type_size + challenge_size) answer_challenge(p);
  return true;
}

}  // namespace kestrel
