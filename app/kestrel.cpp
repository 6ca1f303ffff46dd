// kestrel: the viewer on a Linux host. The command line becomes the DOS
// command tail, and a server named there answers the prompts; the prompts
// and then the keystrokes come from standard input;
// the screen is shown in a window or kept in memory (KESTREL_VIDEO) and can be
// saved at the end (KESTREL_SNAPSHOT); KESTREL_PASSWD_FILE gives a VNC
// password without a prompt. Exit code 0 at every ordinary end, 1 for a
// start that failed, 255 after a fault report.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <span>
#include <string>

#include "host/arguments.h"
#include "host/host_platform.h"
#include "host/output_fd.h"
#include "host/password_file.h"
#include "host/session_files.h"
#include "host/standard_descriptors.h"
#include "host/terminal_restore.h"
#include "platform/fault.h"
#include "program/program.h"
#include "session/startup.h"

namespace {

void say(const std::string& text) {
  kestrel::host::write_all(2, text + "\n");
}

int run(int argc, char** argv) {
  using namespace kestrel;
  const host::Arguments arguments = host::parse_arguments(
      std::span<const char* const>(argv + 1, static_cast<std::size_t>(argc - 1)),
      std::getenv("KESTREL"));
  if (arguments.action != host::Arguments::Action::run) {
    host::write_all(arguments.action == host::Arguments::Action::fail ? 2 : 1, arguments.message);
    return arguments.exit_code;
  }
  std::string note;
  host::HostOptions options = host::options_from_environment(note);
  if (!note.empty()) say(note);
  // A password file that cannot be used ends the start before anything else.
  std::string warning;
  options.password_file = host::password_file_from_environment(note, warning);
  if (!note.empty()) {
    say(note);
    return 1;
  }
  if (!warning.empty()) say(warning);
  const auto listen_address = host::listen_address_from_environment(note);
  if (!listen_address) {
    say(note);
    return 1;
  }
  options.listen_address = *listen_address;
  // Session files, before any connection: one that cannot be used ends the start.
  host::SessionFiles files;
  const Switches& given = arguments.switches;
  if (const Bytes* path = given.value("/RECORD"); path && !files.record_to(*path, note)) {
    say(note);
    return 1;
  }
  if (const Bytes* path = given.value("/PLAY"); path && !files.play_from(*path, note)) {
    say(note);
    return 1;
  }
  if (files.playing()) options.data_ended = [&files] { return files.played_to_the_end(); };
  if (const Bytes* path = given.value("/SNAPSHOT")) {
    options.snapshot_path = *path;
    options.video = host::VideoChoice::headless;
    // Played, it is the picture the data ends with, whole or not.
    options.snapshot_of_whole_picture_only = !files.playing();
  }
  options.command_tail = arguments.command_tail;
  options.prompt_answers.assign(arguments.answers.begin(), arguments.answers.end());

  const Program* running = nullptr;
  options.desktop_name = [&running]() { return running ? running->session.desktop_name : Bytes(); };

  host::HostPlatform platform(std::move(options));
  files.attach(platform.tcp_driver());
  Settings settings;
  settings.switches = arguments.switches;
  if (!arguments.answers.empty()) {
    settings.named_host = arguments.answers[0].line;
    if (arguments.answers.size() > 1) settings.named_port = arguments.answers[1].number;
  }
  Program program(platform, std::move(settings));
  running = &program;
  int code = 0;
  try {
    code = run_program(program);
  } catch (const ProgramEnd& end) {
    code = end.exit_code;
  } catch (const Fault& fault) {
    // A fault outside every guard still ends the program as a fault does.
    platform.report_fault(fault_message(fault.kind), 0, 0);
    code = 255;
  } catch (const std::exception& e) {
    platform.restore();
    say(std::string("kestrel: ") + e.what());
    code = 1;
  }
  platform.restore();
  // A snapshot asked for and not written is a failure a script must see.
  if (code == 0 && platform.snapshot_failed()) code = 1;
  // A played file's fault is told once the picture has gone: the run failed.
  std::string end_note;
  if (files.finish(end_note) && code == 0) code = 1;
  if (!end_note.empty()) say(end_note);
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything opens a descriptor: a closed standard output must not
  // become the connection, where the console's text would then go.
  if (!kestrel::host::open_standard_descriptors()) {
    say("kestrel: cannot open /dev/null for a closed standard descriptor");
    return 1;
  }
  // A closed pipe or socket shows as a failed write, not as a killed program.
  std::signal(SIGPIPE, SIG_IGN);
  kestrel::host::terminal_restore::install_signal_handlers();
  // Libraries that end the process themselves (Xlib when the display goes
  // away) still leave the terminal as it was found.
  std::atexit([] { kestrel::host::terminal_restore::restore_now(); });
  int code = 1;
  try {
    code = run(argc, argv);
  } catch (const std::exception& e) {
    say(std::string("kestrel: ") + e.what());
  }
  kestrel::host::terminal_restore::restore_now();
  return code;
}
