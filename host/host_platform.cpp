#include "host/host_platform.h"

#include <cstdio>

#include "host/des_cipher.h"
#include "host/password_file.h"
#include "program/switches.h"

namespace kestrel::host {

HostPlatform::HostPlatform(HostOptions options)
    : options_(std::move(options)),
      input_(options_.input_fd),
      residents_(window_wanted(options_.video)),
      screen_(
          options_, input_.is_terminal(), [this] { console_.bell(); }, residents_.pointer_sink()),
      console_(options_.output_fd, options_.error_fd, std::move(options_.prompt_answers), input_,
               screen_),
      keyboard_(input_, screen_, residents_.memory(),
                switches_in_tail(options_.command_tail).on("/EOF"),
                options_.snapshot_path.empty() ? std::function<bool()>() : options_.data_ended),
      loop_(input_, keyboard_, screen_, residents_.driver(), residents_.mouse()) {
  residents_.driver().set_wait_break(&loop_);
  residents_.driver().set_listen_address(options_.listen_address);
}

HostPlatform::~HostPlatform() {
  residents_.driver().set_wait_break(nullptr);
  restore();
}

void HostPlatform::restore() {
  screen_.close_window();
  input_.restore();
  console_.restore();
}

void HostPlatform::set_graphics_mode() {
  keyboard_.graphics_begins();
  screen_.enter();
}

Bytes HostPlatform::read_password(BytesView prompt) {
  if (options_.password_file && !saved_password_given_) {
    saved_password_given_ = true;
    return decode_password_file(*options_.password_file);
  }
  // Whatever was typed before the question is not the answer, and must not
  // reach the server as keys once the session runs.
  keyboard_.discard_typed();
  return console_.read_secret(prompt);
}

void HostPlatform::des_encrypt(const std::array<std::uint8_t, 8>& key,
                               std::span<std::uint8_t> blocks) {
  des_ecb_encrypt(key, blocks);
}

void HostPlatform::finish() {
  // A partial picture is no snapshot of the desktop: the path is left as it was.
  if (!options_.snapshot_of_whole_picture_only || picture_whole_) screen_.write_snapshot_if_due();
  if (screen_.active()) screen_.leave();
  restore();
}

void HostPlatform::end_program() {
  finish();
}

void HostPlatform::report_fault(BytesView message, std::uint16_t segment, std::uint16_t offset) {
  char place[16];
  std::snprintf(place, sizeof place, "%04X:%04X", segment, offset);
  console_.show_fault(Bytes(message) + " in line 0 of module KESTREL  at address " + place,
                      "Hit any key to return to system");
  screen_.present_if_due(true, coarse_now());
  // One key; the end of input counts as one, so that a script is never held up.
  while (poll_key().empty() && !input_.at_end()) {
    wait_for_input(1000, InputWait::keyboard);
  }
  finish();
}

void HostPlatform::software_interrupt(std::uint8_t vector, const RegisterBlock& in,
                                      RegisterBlock& out) {
  residents_.interrupt(vector, in, out);
}

}  // namespace kestrel::host
