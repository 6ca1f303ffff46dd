// The command line read into what the program is given. The arguments parsed
// here open no socket: the addresses in them (10.1.2.3 and the like) are only
// text.
#include "host/arguments.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <vector>

namespace kestrel::host {
namespace {

using Action = Arguments::Action;

// The server a row expects, in the form of the three prompts it answers: host, port and display,
// each as the text shown and the last two also as a 16-bit number.
struct Server {
  const char* host;
  const char* port_shown;
  // Signed, so a port above 32767 appears as itself minus 65536: 40000 becomes -25536 and 65535
  // becomes -1.
  std::int16_t port;
  // The display follows only from the HOST:DISPLAY form. A port given with two colons leaves it at
  // "0", even 5901, which display 1 would also reach.
  const char* display_shown;
  std::int16_t display;
};

// One command line and what parsing it must give. The defaults describe a run with an empty tail,
// no server and no message, so a row names only what differs. Designated initializers must follow
// the order of declaration, so moving a field here means reordering it in the rows as well.
struct Case {
  std::vector<const char*> words;
  const char* environment = nullptr;  // KESTREL; null: not set
  Action action = Action::run;
  Bytes tail{};                                 // for a run
  // With no value here the parser must answer no prompt at all, which the test checks as an empty
  // list of answers.
  std::optional<Server> server = std::nullopt;  // the prompts it answers
  std::string line{};                           // the message's first line
  bool hint = false;                            // a failure's second line is the usage hint
};

// Names a row in a failure's trace. The brackets make blanks visible, as in "[/debug ]", and an
// empty KESTREL shows as "[]" while an unset one is left out.
std::string describe(const Case& c) {
  std::string text = "kestrel";
  for (const char* w : c.words)
    text += std::string(" [") + w + "]";
  if (c.environment) text += std::string(" with KESTREL=[") + c.environment + "]";
  return text;
}

constexpr Action fail = Action::fail;
// The first line of the help text; the rows that ask for help compare this line alone.
const std::string usage = "Usage: kestrel [OPTIONS] [SWITCHES] [HOST[:DISPLAY] | HOST::PORT]";

// Takes the host without its port or display: the row for "1.2.3.4.5:1" expects the message to
// name "1.2.3.4.5".
std::string not_a_quad(const std::string& host) {
  return "kestrel: " + host +
         " is neither a dotted-quad IPv4 address (four numbers 0-255, as 127.0.0.1) nor a host "
         "name";
}
// Takes the whole word, since no host could be split off: "fe80::1" is named in full, not as a
// host "fe80" with port 1.
std::string no_host(const std::string& word) {
  return "kestrel: " + word +
         " is not a server: HOST, HOST:DISPLAY or HOST::PORT, the HOST a dotted-quad IPv4 address "
         "(IPv6 is not supported)";
}
// Takes the whole word, host included. The rows hold both limits: 1 and 65535 are accepted, 0 and
// 65536 are refused.
std::string bad_port(const std::string& word) {
  return "kestrel: the port in " + word + " is not a number from 1 to 65535";
}
// The upper limit is the last display whose port still fits: 5900 + 59635 = 65535, so 59636 would
// need port 65536 and is refused.
std::string bad_display(const std::string& word) {
  return "kestrel: the display in " + word +
         " is not a number from 0 to 59635 (the port is 5900 + display)";
}

// Runs each row through the parser with the program's own switch table. In the expected tails the
// words are upper-cased and joined by one blank, long and short forms are replaced by their slash
// forms, and the server is taken out.
TEST(Arguments, CommandLines) {
  const Server loopback = {"127.0.0.1", "5900", 5900, "0", 0};
  const Server port5901 = {"127.0.0.1", "5901", 5901, "0", 0};
  // The rows also fix which result wins when several apply: a request for help outweighs every
  // error beside it, and an error in KESTREL is reported ahead of one in the typed words.
  const Case cases[] = {
      // Nothing named: the prompts are asked, the tail is as it always was.
      {.words = {}},
      {.words = {"/info", "/Color"}, .tail = "/INFO /COLOR"},
      {.words = {"x/info", "1234", "foo", "C:/x"}, .tail = "X/INFO 1234 FOO C:/X"},
      {.words = {"/debug "}, .tail = "/DEBUG "},
      {.words = {"-"}, .tail = "-"},
      // The server's three forms and their limits.
      {.words = {"127.0.0.1"}, .server = loopback},
      {.words = {"10.1.2.3:99"}, .server = Server{"10.1.2.3", "5999", 5999, "99", 99}},
      {.words = {"127.0.0.1:0"}, .server = loopback},
      {.words = {"127.0.0.1::5901"}, .server = port5901},
      {.words = {"127.0.0.1::1"}, .server = Server{"127.0.0.1", "1", 1, "0", 0}},
      // Beyond 32767 the console shows the port as given; the 16-bit word holds its bits.
      {.words = {"127.0.0.1::40000"}, .server = Server{"127.0.0.1", "40000", -25536, "0", 0}},
      {.words = {"127.0.0.1::65535"}, .server = Server{"127.0.0.1", "65535", -1, "0", 0}},
      {.words = {"127.0.0.1:59635"}, .server = Server{"127.0.0.1", "65535", -1, "59635", -5901}},
      {.words = {"010.0.0.1::05900"}, .server = Server{"010.0.0.1", "5900", 5900, "0", 0}},
      {.words = {"127.0.0.1::0"}, .action = fail, .line = bad_port("127.0.0.1::0")},
      {.words = {"127.0.0.1::65536"}, .action = fail, .line = bad_port("127.0.0.1::65536")},
      {.words = {"127.0.0.1::99999999999999999999"},
       .action = fail,
       .line = bad_port("127.0.0.1::99999999999999999999")},
      {.words = {"127.0.0.1::x"}, .action = fail, .line = bad_port("127.0.0.1::x")},
      {.words = {"127.0.0.1::"}, .action = fail, .line = bad_port("127.0.0.1::")},
      {.words = {"127.0.0.1:59636"}, .action = fail, .line = bad_display("127.0.0.1:59636")},
      {.words = {"127.0.0.1:"}, .action = fail, .line = bad_display("127.0.0.1:")},
      {.words = {"127.0.0.1:-1"}, .action = fail, .line = bad_display("127.0.0.1:-1")},
      // Hosts that are not dotted quads.
      {.words = {"256.0.0.1"}, .action = fail, .line = not_a_quad("256.0.0.1")},
      {.words = {"1.2.3"}, .action = fail, .line = not_a_quad("1.2.3")},
      {.words = {"1.2.3.4.5:1"}, .action = fail, .line = not_a_quad("1.2.3.4.5")},
      {.words = {"1..3.4"}, .action = fail, .line = not_a_quad("1..3.4")},
      {.words = {"0001.2.3.4"}, .action = fail, .line = not_a_quad("0001.2.3.4")},
      {.words = {"under_score::5901"}, .action = fail, .line = not_a_quad("under_score")},
      {.words = {"--", "-x.example:1"}, .action = fail, .line = not_a_quad("-x.example")},
      {.words = {".example:1"}, .action = fail, .line = not_a_quad(".example")},
      // Host names, with their colon; the program looks them up. A bare word,
      // a name too, stays in the tail, where no DOS word connects by accident.
      {.words = {"localhost::5901"}, .server = Server{"localhost", "5901", 5901, "0", 0}},
      {.words = {"vnc.Example-1.org:1"},
       .server = Server{"vnc.Example-1.org", "5901", 5901, "1", 1}},
      {.words = {"myhost:"}, .action = fail, .line = bad_display("myhost:")},
      {.words = {"myhost", "/info"}, .tail = "MYHOST /INFO"},
      // Any word with a colon is a server, never left in the tail for a silent default.
      {.words = {"a:b"}, .action = fail, .line = bad_display("a:b")},
      {.words = {"fe80::1"}, .action = fail, .line = no_host("fe80::1")},
      {.words = {"[::1]:5900"}, .action = fail, .line = no_host("[::1]:5900")},
      {.words = {"::1"}, .action = fail, .line = no_host("::1")},
      {.words = {":5901", "/info"}, .action = fail, .line = no_host(":5901")},
      {.words = {"127.0.0.1:1:2"}, .action = fail, .line = bad_display("127.0.0.1:1:2")},
      {.words = {"127.0.0.1", "10.0.0.1"},
       .action = fail,
       .line = "kestrel: more than one server: 127.0.0.1 and 10.0.0.1",
       .hint = true},
      // Switches before and after the server, long forms in their place.
      {.words = {"/info", "127.0.0.1::5901", "/color"}, .tail = "/INFO /COLOR", .server = port5901},
      {.words = {"--color", "127.0.0.1", "-i"}, .tail = "/COLOR /INFO", .server = loopback},
      {.words = {"-ic"}, .tail = "/INFO /COLOR"},
      {.words = {"--debug"}, .tail = "/DEBUG"},
      // "/DEBUG" keeps its meaning beside a server: the server is no part of the tail.
      {.words = {"/debug", "127.0.0.1:1"},
       .tail = "/DEBUG",
       .server = Server{"127.0.0.1", "5901", 5901, "1", 1}},
      {.words = {"127.0.0.1", "/DEBUG"}, .tail = "/DEBUG", .server = loopback},
      // Help and version anywhere, even beside errors; help before version.
      {.words = {"--help"}, .action = Action::help, .line = usage},
      {.words = {"/info", "127.0.0.1", "-h"}, .action = Action::help, .line = usage},
      {.words = {"--bogus", "256.1.1.1", "--help"},
       .environment = "--bogus",
       .action = Action::help,
       .line = usage},
      {.words = {"-iV"}, .action = Action::version, .line = "kestrel 0.1"},
      {.words = {"--version", "-h"}, .action = Action::help, .line = usage},
      // Unknown options: one line and the hint.
      {.words = {"--bogus"},
       .action = fail,
       .line = "kestrel: unrecognized option '--bogus'",
       .hint = true},
      {.words = {"/info", "--bogus=1", "127.0.0.1"},
       .action = fail,
       .line = "kestrel: unrecognized option '--bogus=1'",
       .hint = true},
      {.words = {"--Help"},
       .action = fail,
       .line = "kestrel: unrecognized option '--Help'",
       .hint = true},
      {.words = {"-x"}, .action = fail, .line = "kestrel: invalid option -- 'x'", .hint = true},
      {.words = {"-iq"}, .action = fail, .line = "kestrel: invalid option -- 'q'", .hint = true},
      {.words = {"--color=yes"},
       .action = fail,
       .line = "kestrel: option '--color' doesn't allow an argument",
       .hint = true},
      // After "--" every word is a switch or the server.
      {.words = {"--", "--help", "-x", "127.0.0.1::5901"}, .tail = "--HELP -X", .server = port5901},
      {.words = {"/info", "--", "--"}, .tail = "/INFO --"},
      // KESTREL's switches come first, as if typed before the typed ones.
      {.words = {}, .environment = "/color", .tail = "/COLOR"},
      {.words = {}, .environment = "  /color\t /info ", .tail = "/COLOR /INFO"},
      {.words = {}, .environment = "", .tail = ""},
      {.words = {"/info", "127.0.0.1"},
       .environment = "/color",
       .tail = "/COLOR /INFO",
       .server = loopback},
      {.words = {"-i"}, .environment = "--color", .tail = "/COLOR /INFO"},
      {.words = {}, .environment = "/debug", .tail = "/DEBUG"},
      {.words = {"127.0.0.1"}, .environment = "/debug", .tail = "/DEBUG", .server = loopback},
      {.words = {"/debug"}, .environment = "/color", .tail = "/COLOR /DEBUG"},
      {.words = {},
       .environment = "--bogus",
       .action = fail,
       .line = "kestrel: in KESTREL: unrecognized option '--bogus'",
       .hint = true},
      {.words = {},
       .environment = "127.0.0.1::5901",
       .action = fail,
       .line = "kestrel: in KESTREL: 127.0.0.1::5901 is a server; KESTREL holds switches only",
       .hint = true},
      {.words = {},
       .environment = "--version",
       .action = fail,
       .line = "kestrel: in KESTREL: --version is an option; KESTREL holds switches only",
       .hint = true},
      {.words = {"--bogus"},
       .environment = "-q",
       .action = fail,
       .line = "kestrel: in KESTREL: invalid option -- 'q'",
       .hint = true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(describe(c));
    const Arguments a = parse_arguments(c.words, c.environment);
    EXPECT_EQ(a.action, c.action);
    // Help and version end with 0 like a run; only a failure gives 1.
    EXPECT_EQ(a.exit_code, c.action == fail ? 1 : 0);
    // Only the first line is compared here, because help and version print more. A message without
    // a newline is compared whole, as find then gives npos; for a run the expected line is empty.
    EXPECT_EQ(a.message.substr(0, a.message.find('\n')), c.line);
    if (c.action == fail) {
      // A failure's message is compared in full, so an extra line, a missing newline or a hint
      // where none belongs is caught.
      EXPECT_EQ(a.message,
                c.line + "\n" + (c.hint ? "Try 'kestrel --help' for more information.\n" : ""));
    }
    // The tail and the answers have a meaning only for a run, so the other rows stop here and need
    // not state them.
    if (c.action != Action::run) continue;
    EXPECT_EQ(a.command_tail, c.tail);
    std::vector<PromptAnswer> answers;
    if (c.server) {
      // The order is that of the prompts: host, port, display. The host has no number, so its
      // answer carries 0.
      answers = {{c.server->host, 0},
                 {c.server->port_shown, c.server->port},
                 {c.server->display_shown, c.server->display}};
    }
    EXPECT_EQ(a.answers, answers);
  }
}

// Switches that carry a value, on a table of this test's own.
constexpr SwitchRow valued_rows[] = {
    {"/INFO", 'i', "info", "a status line"},
    {"/RECORD", 0, "record", "write the session to FILE", SwitchKind::value, "FILE"},
    {"/LISTEN", 0, "listen", "wait for the server on PORT", SwitchKind::optional_value, "PORT"},
};

// Passes its own table to the parser, so the cases do not depend on which of the program's
// switches take a value. The value must reach the switches with its case kept, and must not show
// up in the tail.
TEST(Arguments, AValueIsKeptAsTypedAndOutOfTheTail) {
  struct Valued {
    std::vector<const char*> words;
    const char* environment = nullptr;
    Bytes tail{};
    // Two states must stay apart here and in the next field: nullopt means the switch was not
    // given, an empty string that it was given without a value.
    std::optional<Bytes> record = std::nullopt;
    std::optional<Bytes> listen = std::nullopt;
    std::string error{};  // the failure's line, without "kestrel: "
  };
  // Several rows differ in one detail only. "--record" takes the next word as its value, but
  // "--listen" takes one only after "=", so the 5500 in "--listen 5500" stays in the tail. In
  // "/Record=a=b" the first "=" ends the name and the rest, "a=b", is the value.
  const Valued cases[] = {
      // A path holding "/info" turns nothing on; its case stays.
      {.words = {"/record=C:/Info/Run.rec"}, .record = "C:/Info/Run.rec"},
      {.words = {"--record=/tmp/info"}, .record = "/tmp/info"},
      {.words = {"--record", "/tmp/INFO", "/info"}, .tail = "/INFO", .record = "/tmp/INFO"},
      {.words = {"/Record=a=b", "127.0.0.1"}, .record = "a=b"},
      {.words = {"-i", "/LISTEN"}, .tail = "/INFO", .listen = ""},
      {.words = {"--listen=5500"}, .listen = "5500"},
      {.words = {"--listen", "5500"}, .tail = "5500", .listen = ""},
      {.words = {"127.0.0.1::5901", "--listen"},
       .error = "/LISTEN waits for a server to connect; it takes no server to connect to, and "
                "127.0.0.1::5901 is one"},
      {.words = {"127.0.0.1"},
       .environment = "/LISTEN=5501",
       .error = "/LISTEN waits for a server to connect; it takes no server to connect to, and "
                "127.0.0.1 is one"},
      // A longer word is no switch with a value: it stays in the tail.
      {.words = {"/RECORDS=x", "x/record=y"}, .tail = "/RECORDS=X X/RECORD=Y"},
      // The typed value outweighs KESTREL's.
      {.words = {"--record=typed"}, .environment = "/record=Kept", .record = "typed"},
      {.words = {"/info"}, .environment = "--record=Kept", .tail = "/INFO", .record = "Kept"},
      {.words = {"--record"}, .error = "option '--record' requires an argument"},
      {.words = {"--record="}, .error = "--record needs a value: --record=FILE"},
      {.words = {"/record"}, .error = "/RECORD needs a value: /RECORD=FILE"},
      {.words = {"/RECORD="}, .error = "/RECORD needs a value: /RECORD=FILE"},
      {.words = {},
       .environment = "--record",
       .error = "in KESTREL: option '--record' requires an argument"},
      {.words = {"--info=x"}, .error = "option '--info' doesn't allow an argument"},
  };
  for (const Valued& c : cases) {
    std::string shown;
    for (const char* w : c.words)
      shown += std::string(" [") + w + "]";
    SCOPED_TRACE(shown + (c.environment ? std::string(" KESTREL=") + c.environment : ""));
    const Arguments a = parse_arguments(c.words, c.environment, valued_rows);
    // Every failure in this table ends with the usage hint, so the expected message is built here
    // without a flag for it.
    if (!c.error.empty()) {
      EXPECT_EQ(a.action, Action::fail);
      EXPECT_EQ(a.message,
                "kestrel: " + c.error + "\nTry 'kestrel --help' for more information.\n");
      continue;
    }
    // The checks below need a run, so this one ends the test and shows the parser's message; the
    // remaining rows are then not tried.
    ASSERT_EQ(a.action, Action::run) << a.message;
    EXPECT_EQ(a.command_tail, c.tail);
    // As the program then reads its switches.
    Switches read = a.switches;
    // The values are already in the copied switches; reading the tail adds the plain ones, so both
    // sources are checked together.
    read.read_tail(a.command_tail);
    // The expected tail alone decides whether "/INFO" is on. For "/record=C:/Info/Run.rec" the
    // tail is empty, so the "/Info" inside the path must leave it off.
    EXPECT_EQ(read.on("/INFO"), c.tail.find("/INFO") != Bytes::npos);
    for (const auto& [name, expected] : {std::pair{"/RECORD", c.record}, {"/LISTEN", c.listen}}) {
      const Bytes* value = read.value(name);
      // A null pointer is turned into nullopt, which keeps a switch that was not given distinct
      // from one with an empty value.
      EXPECT_EQ(value ? std::optional<Bytes>(*value) : std::nullopt, expected) << name;
    }
  }
  const std::string help = help_text(valued_rows);
  EXPECT_NE(help.find("is a word of its own"), std::string::npos);
  // The padding is part of the check: the slash form fills 20 characters and the long form 17, so
  // the descriptions of this row and the next start in the same column.
  EXPECT_NE(help.find("  /RECORD=FILE        --record=FILE    write the session to FILE\n"),
            std::string::npos)
      << help;
  // An optional value stands in brackets together with its "=", a required one without them.
  EXPECT_NE(help.find("  /LISTEN[=PORT]      --listen[=PORT]  wait for the server on PORT\n"),
            std::string::npos)
      << help;
}

// What the man page and the help must both show: every switch with its long
// and short forms, every variable, every key.
std::vector<std::string> documented_names() {
  std::vector<std::string> names;
  for (const SwitchInfo& s : known_switches()) {
    names.emplace_back(s.dos);
    names.push_back(std::string("--") + s.long_form);
    // A short form of 0 means the switch has none; without this test a name with a NUL in it would
    // be searched for.
    if (s.short_form) names.push_back(std::string("-") + s.short_form);
  }
  for (const HelpItem& v : environment_variables())
    names.emplace_back(v.name);
  for (const HelpItem& k : keys())
    names.emplace_back(k.name);
  return names;
}

TEST(Arguments, HelpListsEverythingWithinEightyColumns) {
  const std::string help = help_text();
  for (const std::string& name : documented_names()) {
    EXPECT_NE(help.find(name), std::string::npos) << name;
  }
  // The newlines around the entry for 255 require it to be a line of its own, not part of another.
  for (const char* part : {"Exit codes:", "\n  255  after a fault report\n", "--version"}) {
    EXPECT_NE(help.find(part), std::string::npos) << part;
  }
  std::istringstream lines(help);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_LE(line.size(), 79u) << line;
    // For an empty line find_last_not_of gives npos, and adding 1 wraps it to 0, which equals the
    // size, so it passes. A line of blanks alone also gives 0 but has a larger size, and fails.
    EXPECT_EQ(line.find_last_not_of(' ') + 1, line.size()) << "trailing blanks: [" << line << "]";
  }
  const std::string version = version_text();
  EXPECT_EQ(version.substr(0, version.find('\n') + 1), "kestrel 0.1\n");
  // Only the start of the second line is fixed; what follows it may differ between builds.
  EXPECT_TRUE(version.substr(version.find('\n') + 1).starts_with("Built with ")) << version;
}

TEST(Arguments, ManPageListsEverythingTheHelpDoes) {
  std::ifstream file(KESTREL_MAN_PAGE_SOURCE);
  ASSERT_TRUE(file) << KESTREL_MAN_PAGE_SOURCE;
  // The extra parentheses around the first iterator are needed: without them the line would
  // declare a function instead of a string.
  std::string page((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // roff writes a minus as \-.
  for (std::size_t at; (at = page.find("\\-")) != std::string::npos;)
    page.erase(at, 1);
  // This works only after the backslashes are gone: the page's "\-\-info" has to read "--info" to
  // match a long form.
  for (const std::string& name : documented_names()) {
    EXPECT_NE(page.find(name), std::string::npos) << name << " is not in the manual page";
  }
  // Every switch entry of the page is a switch of the table.
  const std::size_t switches = page.find(".SH SWITCHES");
  const std::size_t options = page.find(".SH OPTIONS");
  // The scan below runs from the first heading to the second, so their order matters. A missing
  // SWITCHES heading gives npos and fails here.
  ASSERT_LT(switches, options);
  for (std::size_t at = page.find(".BR /", switches); at < options;
       at = page.find(".BR /", at + 1)) {
    // The 4 skips ".BR " and keeps the slash. With an entry at 100 and "/INFO" followed by a blank
    // at 109, the length is 109 - 100 - 4 = 5.
    const std::string name = page.substr(at + 4, page.find_first_of(" \n", at + 4) - at - 4);
    bool known = false;
    for (const SwitchInfo& s : known_switches())
      known = known || name == s.dos;
    EXPECT_TRUE(known) << name << " has an entry in the manual page but is no switch";
  }
  // The switches' entries come in the help's order.
  std::size_t previous = 0;
  for (const SwitchInfo& s : known_switches()) {
    // The blank after the name keeps a switch from matching the entry of a longer one that begins
    // with the same letters.
    const std::size_t entry = page.find(std::string(".BR ") + s.dos + " ");
    ASSERT_NE(entry, std::string::npos) << "no entry for " << s.dos;
    // Each entry must lie further into the page than the one before it, so a new switch has to
    // take the same place in the table and in the page.
    EXPECT_GT(entry, previous) << s.dos << " is not where the help has it";
    previous = entry;
  }
}

}  // namespace
}  // namespace kestrel::host
