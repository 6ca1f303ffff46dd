#include "host/arguments.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>

#include "platform/build_line.h"
#include "rfb/encoding_list.h"
#include "session/server_address.h"

#ifndef KESTREL_VERSION
#define KESTREL_VERSION "0.1"
#endif

namespace kestrel::host {

namespace {

// One line for each: a new variable or key is one more line here (and its
// entry in the man page, in the same order). The switches are the rows of
// program/switches.h.
constexpr HelpItem environment_table[] = {
    {"KESTREL", "switches counted before the typed ones, e.g. /COLOR"},
    {"KESTREL_VIDEO", "window or headless (default: a window if one opens)"},
    {"KESTREL_SNAPSHOT", "write a 640x480 PNG of the screen there at the end"},
    {"KESTREL_FONT", "the console font (.psf, .psf.gz) for screen text"},
    {"KESTREL_PASSWD_FILE", "a vncpasswd file: its password is given unasked"},
    {"KESTREL_LISTEN_ADDRESS", "where /LISTEN listens (default: every IPv4 address)"},
};

constexpr HelpItem key_table[] = {
    {"Alt+Esc", "end it (in a window, closing it ends it too)"},
    {"Esc Esc", "Alt+Esc at a terminal: Esc twice within half a second"},
    {"any key", "ends the 15-second wait, unsent; Esc Esc only ends it"},
    {"Scroll Lock", "on, with /KEYS: the cursor keys pan a larger desktop"},
    {"Ctrl+Alt+End", "with /KEYS: Ctrl+Alt+Delete to the server"},
    {"Alt+Enter", "with /KEYS or /FULL: full screen on or off (window)"},
};

constexpr HelpItem server_forms[] = {
    {"HOST", "port 5900"},
    {"HOST:DISPLAY", "port 5900 + DISPLAY"},
    {"HOST::PORT", "port PORT, 1 to 65535"},
};

constexpr HelpItem option_table[] = {
    {"-h, --help", "show this help and end"},
    {"-V, --version", "show the version and end"},
    {"--", "every later word is a switch or the server"},
};

constexpr std::string_view usage_line =
    "Usage: kestrel [OPTIONS] [SWITCHES] [HOST[:DISPLAY] | HOST::PORT]\n";
constexpr std::string_view usage_hint = "Try 'kestrel --help' for more information.\n";

bool is_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The value of a run of digits, held at a ceiling above every valid port
// however many digits follow.
std::uint32_t digits_value(std::string_view s) {
  std::uint32_t value = 0;
  for (char c : s)
    value = std::min<std::uint32_t>(value * 10 + (c - '0'), 1000000);
  return value;
}

bool is_dotted_quad(std::string_view s) {
  int groups = 0;
  while (true) {
    const auto dot = s.find('.');
    const std::string_view group = s.substr(0, dot);
    if (!is_digits(group) || group.size() > 3 || digits_value(group) > 255) return false;
    ++groups;
    if (dot == std::string_view::npos) break;
    s.remove_prefix(dot + 1);
  }
  return groups == 4;
}

// Only a word shaped like a server address names the server: digits and
// dots with a dot among them, then perhaps ':' and more; or any word with a
// colon that is not a switch (a switch has a slash), so that an IPv6 address
// or a mistyped form is refused rather than left in the tail. A host name
// therefore names the server only with its colon (myhost:1, myhost::5901):
// every other word, a bare name too, belongs to the command tail.
bool looks_like_server(std::string_view word) {
  if (word.find_first_of("/\\") != std::string_view::npos) return false;
  const auto colon = word.find(':');
  const std::string_view host = word.substr(0, colon);
  return colon != std::string_view::npos ||
         (host.find('.') != std::string_view::npos &&
          host.find_first_not_of("0123456789.") == std::string_view::npos);
}

// The server a word names, or the one line that says why it names none.
std::optional<ServerAddress> parse_server(std::string_view word, std::string& error) {
  const ServerAddress server = split_server_address(word);
  const std::string shown(word);
  in6_addr ipv6;
  if (server.problem == ServerAddress::Problem::no_host || word.starts_with('[') ||
      ::inet_pton(AF_INET6, shown.c_str(), &ipv6) == 1) {
    error = shown +
            " is not a server: HOST, HOST:DISPLAY or HOST::PORT, the HOST a dotted-quad IPv4 "
            "address (IPv6 is not supported)";
    return std::nullopt;
  }
  if (!is_dotted_quad(server.host) && !is_host_name(server.host)) {
    error = server.host +
            " is neither a dotted-quad IPv4 address (four numbers 0-255, as 127.0.0.1) nor a "
            "host name";
    return std::nullopt;
  }
  if (server.problem == ServerAddress::Problem::bad_port) {
    error = "the port in " + shown + " is not a number from 1 to 65535";
    return std::nullopt;
  }
  if (server.problem == ServerAddress::Problem::bad_display) {
    error = "the display in " + shown + " is not a number from 0 to " +
            std::to_string(highest_display) + " (the port is 5900 + display)";
    return std::nullopt;
  }
  return server;
}

// A number as the console shows it, and the 16-bit word the program's
// number prompt holds for it: the same bits.
PromptAnswer number_answer(std::uint32_t value) {
  return {std::to_string(value), static_cast<std::int16_t>(static_cast<std::uint16_t>(value))};
}

bool same_letters(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; };
           return upper(x) == upper(y);
         });
}

// What the words of one source (the typed line, or KESTREL) amount to.
class Reader {
 public:
  Reader(bool from_environment, std::span<const SwitchRow> table)
      : switches(table), from_environment_(from_environment), table_(table) {}

  void word(std::string_view w) {
    if (waiting_for_value_) {
      const SwitchRow& row = *waiting_for_value_;
      waiting_for_value_ = nullptr;
      return value_of(row, w, std::string("--") + row.long_form);
    }
    if (!options_ended_ && w == "--") {
      if (from_environment_) return usage_error("-- is an option; KESTREL holds switches only");
      options_ended_ = true;
    } else if (!options_ended_ && w.size() > 2 && w.starts_with("--")) {
      long_option(w.substr(2));
    } else if (!options_ended_ && w.size() > 1 && w[0] == '-') {
      for (char c : w.substr(1))
        short_option(c);
    } else if (const SwitchRow* row = valued_switch_word(w)) {
      const std::string_view rest = w.substr(std::string_view(row->dos).size());
      if (rest.empty()) {
        value_missing(*row, row->dos);
      } else {
        value_of(*row, rest.substr(1), row->dos);
      }
    } else if (looks_like_server(w)) {
      server_word(w);
    } else {
      tail_words.emplace_back(w);
    }
  }

  // After the last word: a long option still waiting for its value has none.
  void end() {
    if (waiting_for_value_) {
      usage_error("option '--" + std::string(waiting_for_value_->long_form) +
                  "' requires an argument");
    }
  }

  std::vector<std::string> tail_words;
  Switches switches;  // those with a value
  std::optional<ServerAddress> server;
  std::string server_word_seen;
  bool help = false;
  bool version = false;
  std::string error;  // the first, as one line
  bool error_wants_hint = false;

 private:
  void fail(std::string line, bool hint) {
    if (!error.empty()) return;
    error = (from_environment_ ? "in KESTREL: " : "") + std::move(line);
    error_wants_hint = hint;
  }
  void usage_error(std::string line) { fail(std::move(line), true); }

  void action(bool& flag, std::string_view spelled) {
    if (from_environment_) {
      usage_error(std::string(spelled) + " is an option; KESTREL holds switches only");
    } else {
      flag = true;
    }
  }

  const SwitchRow* switch_by_long(std::string_view name) const {
    for (const SwitchRow& s : table_) {
      if (name == s.long_form) return &s;
    }
    return nullptr;
  }

  const SwitchRow* switch_by_short(char c) const {
    for (const SwitchRow& s : table_) {
      if (c == s.short_form && !takes_value(s.kind)) return &s;
    }
    return nullptr;
  }

  // A word that is a switch with a value in its DOS form, in any case:
  // "/RECORD=FILE", or "/LISTEN" for one whose value may be left out.
  const SwitchRow* valued_switch_word(std::string_view w) const {
    for (const SwitchRow& s : table_) {
      const std::string_view name = s.dos;
      if (takes_value(s.kind) && w.size() >= name.size() &&
          same_letters(w.substr(0, name.size()), name) &&
          (w.size() == name.size() || w[name.size()] == '=')) {
        return &s;
      }
    }
    return nullptr;
  }

  void value_of(const SwitchRow& row, std::string_view value, const std::string& spelled) {
    if (value.empty() && row.kind == SwitchKind::value) {
      return usage_error(spelled + " needs a value: " + spelled + "=" + row.value_name);
    }
    switches.set_value(row.dos, Bytes(value));
  }

  void value_missing(const SwitchRow& row, const std::string& spelled) {
    if (row.kind == SwitchKind::optional_value) return switches.set_value(row.dos, "");
    usage_error(spelled + " needs a value: " + spelled + "=" + row.value_name);
  }

  void long_option(std::string_view text) {
    const auto equals = text.find('=');
    const std::string_view name = text.substr(0, equals);
    const bool has_value = equals != std::string_view::npos;
    const std::string spelled = "--" + std::string(name);
    const SwitchRow* s = switch_by_long(name);
    if (s && takes_value(s->kind)) {
      if (has_value) return value_of(*s, text.substr(equals + 1), spelled);
      if (s->kind == SwitchKind::optional_value) return switches.set_value(s->dos, "");
      waiting_for_value_ = s;  // the next word, as getopt takes it
      return;
    }
    if (has_value && (name == "help" || name == "version" || s)) {
      return usage_error("option '" + spelled + "' doesn't allow an argument");
    }
    if (name == "help") return action(help, spelled);
    if (name == "version") return action(version, spelled);
    if (s) {
      tail_words.emplace_back(s->dos);
      return;
    }
    usage_error("unrecognized option '--" + std::string(text) + "'");
  }

  void short_option(char c) {
    if (c == 'h') return action(help, "-h");
    if (c == 'V') return action(version, "-V");
    if (const SwitchRow* s = switch_by_short(c)) {
      tail_words.emplace_back(s->dos);
      return;
    }
    usage_error(std::string("invalid option -- '") + c + "'");
  }

  void server_word(std::string_view w) {
    if (from_environment_) {
      return usage_error(std::string(w) + " is a server; KESTREL holds switches only");
    }
    if (!server_word_seen.empty()) {
      return usage_error("more than one server: " + server_word_seen + " and " + std::string(w));
    }
    server_word_seen = w;
    std::string why;
    server = parse_server(w, why);
    if (!server) fail(why, false);
  }

  bool from_environment_;
  std::span<const SwitchRow> table_;
  bool options_ended_ = false;
  const SwitchRow* waiting_for_value_ = nullptr;
};

// The line that refuses a name of "/ENCODINGS=LIST" no encoding has, or
// empty when every name is known (or the table has no such switch).
std::string encodings_refused(std::span<const SwitchRow> table, const Switches& switches) {
  const bool has_row = std::any_of(table.begin(), table.end(), [](const SwitchRow& r) {
    return std::string_view(r.dos) == "/ENCODINGS";
  });
  if (!has_row) return "";
  const Bytes* list = switches.value("/ENCODINGS");
  if (!list || list->empty()) return "";
  Bytes unknown;
  if (encodings_from_list(*list, unknown)) return "";
  return "/ENCODINGS: no encoding is called '" + unknown +
         "' (the names: raw, copyrect, rre, hextile, zlib, zrle)";
}

std::vector<std::string_view> split_blanks(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (true) {
    i = text.find_first_not_of(" \t", i);
    if (i == std::string_view::npos) break;
    const auto end = std::min(text.find_first_of(" \t", i), text.size());
    words.push_back(text.substr(i, end - i));
    i = end;
  }
  return words;
}

std::string padded(std::string text, std::size_t width) {
  text.resize(std::max(width, text.size() + 1), ' ');
  return text;
}

// What follows a switch's name when it carries a value: "=FILE", "[=PORT]".
std::string value_form(const SwitchRow& s) {
  if (s.kind == SwitchKind::value) return std::string("=") + s.value_name;
  if (s.kind == SwitchKind::optional_value) return std::string("[=") + s.value_name + "]";
  return "";
}

std::string switch_forms(const SwitchRow& s) {
  std::string forms = s.short_form ? std::string("-") + s.short_form + ", " : "    ";
  return forms + "--" + s.long_form + value_form(s);
}

// The column where the descriptions of the help's lists start.
std::size_t item_column() {
  std::size_t width = 16;
  for (std::span<const HelpItem> table :
       {std::span<const HelpItem>(server_forms), std::span<const HelpItem>(option_table),
        environment_variables(), keys()}) {
    for (const HelpItem& item : table)
      width = std::max(width, std::string_view(item.name).size());
  }
  return width + 4;
}

void add_items(std::string& out, std::span<const HelpItem> items) {
  for (const HelpItem& item : items)
    out += padded("  " + std::string(item.name), item_column()) + item.help + "\n";
}

}  // namespace

std::span<const SwitchInfo> known_switches() {
  return switch_table();
}

std::span<const HelpItem> environment_variables() {
  return environment_table;
}

std::span<const HelpItem> keys() {
  return key_table;
}

std::string version_text() {
  return "kestrel " KESTREL_VERSION "\n" KESTREL_BUILD_LINE "\n";
}

std::string help_text(std::span<const SwitchRow> table) {
  std::string out(usage_line);
  out +=
      "A small VNC viewer: RFB 3.3 on a 640x480, 16-colour VGA screen.\n"
      "\n"
      "The server is a dotted-quad IPv4 address or a host name, in one of the\n"
      "forms below (the host prompt takes them too; here a name needs its colon,\n"
      "as myhost:1). Given here, it answers the prompts for host, port and\n"
      "display; without it the viewer asks.\n";
  add_items(out, server_forms);
  out +=
      "\n"
      "Switches, in any case, anywhere on the line (a switch counts even inside\n"
      "a longer word); each long form stands for its switch:\n";
  if (std::any_of(table.begin(), table.end(),
                  [](const SwitchRow& r) { return takes_value(r.kind); })) {
    out += "(one with a value is a word of its own; its value is kept as typed)\n";
  }
  // Three columns wide enough for every row; when that would pass 79
  // columns, wide enough for the switches without a value, and a wider row
  // has its help on a line of its own.
  const auto widths = [&](bool valued_too) {
    std::pair<std::size_t, std::size_t> w{0, 0};
    for (const SwitchRow& s : table) {
      if (takes_value(s.kind) && !valued_too) continue;
      w.first = std::max(w.first, std::string_view(s.dos).size() + value_form(s).size());
      w.second = std::max(w.second, switch_forms(s).size());
    }
    return w;
  };
  auto [dos_width, forms_width] = widths(true);
  for (const SwitchRow& s : table) {
    if (dos_width + forms_width + 6 + std::string_view(s.help).size() > 79) {
      std::tie(dos_width, forms_width) = widths(false);
      break;
    }
  }
  for (const SwitchRow& s : table) {
    const std::string forms = "  " + padded(s.dos + value_form(s), dos_width + 2) + switch_forms(s);
    if (forms.size() + 2 > dos_width + forms_width + 6) {
      out += forms + "\n" + std::string(dos_width + forms_width + 6, ' ') + s.help + "\n";
    } else {
      out += padded(forms, dos_width + forms_width + 6) + s.help + "\n";
    }
  }
  out +=
      "\n"
      "What servers send: Raw (and RRE) without /ENCODINGS; with it x11vnc\n"
      "sends ZRLE, Xtigervnc ZRLE, RRE and CopyRect for moved windows, and\n"
      "Xtightvnc Hextile (see man kestrel, SERVERS).\n";
  out +=
      "\n"
      "Options:\n";
  add_items(out, option_table);
  out += "\nEnvironment:\n";
  add_items(out, environment_table);
  out += "\nKeys:\n";
  add_items(out, key_table);
  out +=
      "\n"
      "Exit codes:\n"
      "  0    every ordinary end, a server that ends the session included\n"
      "  1    a start or a session that failed, with a line that says why: a\n"
      "       usage error, a file that cannot be read, a connection that never\n"
      "       opened (refused, timed out, unreachable), a password asked for\n"
      "       and none given, a failed authentication, a server's refusal\n"
      "       (security type 0 with its reason, or a type not known), a stream\n"
      "       that is not RFB, a server message type or encoding not known, a\n"
      "       snapshot not written\n"
      "  255  after a fault report\n"
      "\n"
      "Example: kestrel 127.0.0.1::5901    (see also: man kestrel)\n";
  return out;
}

Arguments parse_arguments(std::span<const char* const> arguments, const char* environment_switches,
                          std::span<const SwitchRow> table) {
  Reader environment(true, table);
  if (environment_switches) {
    for (std::string_view w : split_blanks(environment_switches))
      environment.word(w);
  }
  environment.end();
  Reader typed(false, table);
  for (const char* w : arguments)
    typed.word(w);
  typed.end();

  Arguments result;
  if (typed.help) {
    result.action = Arguments::Action::help;
    result.message = help_text();
    return result;
  }
  if (typed.version) {
    result.action = Arguments::Action::version;
    result.message = version_text();
    return result;
  }
  for (const Reader* r : {&environment, &typed}) {
    if (r->error.empty()) continue;
    result.action = Arguments::Action::fail;
    result.exit_code = 1;
    result.message = "kestrel: " + r->error + "\n";
    if (r->error_wants_hint) result.message += usage_hint;
    return result;
  }

  std::vector<const char*> words;
  for (const Reader* r : {&environment, &typed}) {
    for (const std::string& w : r->tail_words)
      words.push_back(w.c_str());
  }
  result.command_tail = command_tail_from(words);
  // A value typed on the line outweighs one from KESTREL.
  result.switches = Switches(table);
  for (const Reader* r : {&environment, &typed}) {
    for (const SwitchRow& s : table) {
      if (const Bytes* value = r->switches.value(s.dos)) result.switches.set_value(s.dos, *value);
    }
  }
  if (const std::string line = encodings_refused(table, result.switches); !line.empty()) {
    result.action = Arguments::Action::fail;
    result.exit_code = 1;
    result.message = "kestrel: " + line + "\n";
    return result;
  }
  // Waiting to be called and calling a server named on the line cannot both
  // be done; doing one of them without a word would surprise either way.
  if (typed.server && result.switches.value("/LISTEN")) {
    result.action = Arguments::Action::fail;
    result.exit_code = 1;
    result.message =
        "kestrel: /LISTEN waits for a server to connect; it takes no server to "
        "connect to, and " +
        typed.server_word_seen + " is one\n" + std::string(usage_hint);
    return result;
  }
  if (typed.server) {
    result.answers = {{typed.server->host, 0},
                      number_answer(typed.server->port),
                      number_answer(typed.server->display)};
  }
  return result;
}

}  // namespace kestrel::host
