/*
 * Turns the client's argv into a ClientCommandLine and supplies the fixed texts the client prints.
 * ReadClientCommandLine drives getopt_long over kOptions and kShortOptions and hands each
 * recognised option to TakeValue. TakeValue appends -c and -f entries to one script in the order
 * seen, and checks numeric values through ReadNumber or ReadSelectionLimit. The first bad option,
 * value or stray argument sets action to kRefuse with a reason in error and ends the scan. Help
 * and version are decided only after the whole scan, so a bad option after --help still refuses.
 */
#include "client_shell/command_line.h"

#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "version/recdb_version.h"

namespace {

// Upper bound accepted by --timeout; the refusal message quotes it, so the two cannot drift apart.
constexpr int kMaxTimeoutSeconds = 86400;

// Values of the options that have no short form.
enum LongOnly : int {
  // Starting at 256 keeps these values apart from every char a short option can return, so one
  // switch in TakeValue serves both kinds.
  kVersionOption = 256,
  kPasswordFileOption,
  kMaxSelectionOption,
};

// The all-null entry ends the table; OptionName and IsOption stop their loops on it.
const option kOptions[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersionOption},
    {"command", required_argument, nullptr, 'c'},
    {"file", required_argument, nullptr, 'f'},
    {"bail", no_argument, nullptr, 'b'},
    {"timeout", required_argument, nullptr, 't'},
    {"password-file", required_argument, nullptr, kPasswordFileOption},
    {"max-selection", required_argument, nullptr, kMaxSelectionOption},
    {nullptr, 0, nullptr, 0},
};
// The leading ':' has getopt_long report a missing value apart from an
// unknown option, and keeps it quiet: the reasons are ours.
const char kShortOptions[] = ":hc:f:bt:";

// "--name" for an option's value, as the user would have typed it.
std::string OptionName(int value) {
  // The long name is searched first, so a short option is reported by its long form: 't' gives
  // "--timeout". Only a value absent from the table falls back to "-x".
  for (const option* o = kOptions; o->name != nullptr; ++o) {
    if (o->val == value) return std::string("--") + o->name;
  }
  return std::string("-") + static_cast<char>(value);
}

// A whole decimal number in [low, high], nothing else.
bool ReadNumber(const char* text, long long low, long long high, long long& value) {
  // A leading digit is required because strtoll would also accept leading spaces and a sign: " 5"
  // and "-5" fail here. An empty text fails too, since '\0' is not a digit.
  if (*text < '0' || *text > '9') return false;
  char* end = nullptr;
  errno = 0;
  // errno is cleared first so an ERANGE from strtoll is not confused with an older one. The check
  // on *end refuses trailing text, so "10s" fails.
  value = std::strtoll(text, &end, 10);
  return errno == 0 && *end == '\0' && value >= low && value <= high;
}

// Takes the value of the option just read; false with `error` set when it is bad.
bool TakeValue(int value, const char* argument, ClientCommandLine& line) {
  // 'h' and kVersionOption reach the default case and are accepted here; the caller records them.
  switch (value) {
    case 'c':
      // -c and -f share one vector, so their relative order survives: "-f a -c b" runs the
      // requests of a, then b.
      line.script.push_back({ScriptSource::Kind::kRequest, argument});
      return true;
    case 'f':
      line.script.push_back({ScriptSource::Kind::kFile, argument});
      return true;
    case 'b':
      line.bail = true;
      return true;
    case 't': {
      long long seconds = 0;
      if (ReadNumber(argument, 1, kMaxTimeoutSeconds, seconds)) {
        line.timeoutSeconds = static_cast<int>(seconds);
        return true;
      }
      line.error = "--timeout takes a number of seconds from 1 to " + std::to_string(kMaxTimeoutSeconds);
      return false;
    }
    case kPasswordFileOption:
      // Only an empty value such as --password-file= is refused; any other text is kept as the
      // name without checking the file here.
      if (*argument != '\0') {
        line.passwordFile = argument;
        return true;
      }
      line.error = "--password-file takes a file name";
      return false;
    case kMaxSelectionOption:
      // ReadSelectionLimit assigns only on success, so a refused value leaves selectionLimit
      // untouched; selectionLimitGiven tells a user's value apart from the default.
      if (ReadSelectionLimit(argument, line.selectionLimit)) {
        line.selectionLimitGiven = true;
        return true;
      }
      line.error = "--max-selection takes a number of records, or of bytes with B, K, M or G after it";
      return false;
    default:
      return true;
  }
}

// True for any option value, short or long-only.
bool IsOption(int value) {
  for (const option* o = kOptions; o->name != nullptr; ++o) {
    if (o->val == value) return true;
  }
  return false;
}

// The reason getopt_long's '?' stands for: an unknown option, or a value
// given to an option that takes none (--help=x). `word` is the last
// command-line word getopt_long stepped past.
std::string BadOptionReason(int badOption, const std::string& word) {
  // A zero optopt means getopt_long met an unknown long option. "--colour=red" is reported as
  // "unknown option --colour". Without '=', find gives npos and the whole word is kept.
  if (badOption == 0) return "unknown option " + word.substr(0, word.find('='));
  // A known option that still produced '?' was given a value it does not take: "--bail=x" gives
  // "the option --bail takes no value".
  if (IsOption(badOption)) return "the option " + OptionName(badOption) + " takes no value";
  return std::string("unknown option -") + static_cast<char>(badOption);
}

}  // namespace

// Scans the whole command line once. The first problem fills error, sets kRefuse and returns at
// once; otherwise the action stays kRun unless --help or --version was seen.
ClientCommandLine ReadClientCommandLine(int argc, char* const* argv) {
  ClientCommandLine result;
  bool help = false;
  bool version = false;
  optind = 0;  // a fresh scan: getopt_long keeps its place between calls
  opterr = 0;
  for (;;) {
    const int value = getopt_long(argc, argv, kShortOptions, kOptions, nullptr);
    if (value == -1) break;
    if (value == '?' || value == ':') {
      result.error = value == ':' ? "the option " + OptionName(optopt) + " needs a value"
                                  : BadOptionReason(optopt, argv[optind > 0 ? optind - 1 : 0]);
      result.action = ClientAction::kRefuse;
      return result;
    }
    // Help and version are only flagged, and the options after them are still read and checked.
    if (value == 'h') help = true;
    if (value == kVersionOption) version = true;
    if (!TakeValue(value, optarg, result)) {
      result.action = ClientAction::kRefuse;
      return result;
    }
  }
  // Words that getopt_long left after the options, including any after "--", are positional
  // arguments, and the client takes none.
  if (optind < argc) {
    result.action = ClientAction::kRefuse;
    result.error = std::string("unexpected argument ") + argv[optind];
    return result;
  }
  // --help wins when both are given: it says more.
  if (help) result.action = ClientAction::kShowHelp;
  else if (version) result.action = ClientAction::kShowVersion;
  return result;
}

// "500" gives 500 records; "2K" gives 2048 bytes. "0", "0K", "5k" and "10 K" are all refused: a
// zero count fails, and unit letters are upper case and must follow directly.
bool ReadSelectionLimit(const std::string& text, SelectionLimit& limit) {
  // The leading-digit check stops strtoull from accepting a sign or leading spaces.
  if (text.empty() || text[0] < '0' || text[0] > '9') return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long long count = std::strtoull(text.c_str(), &end, 10);
  // Zero is refused with or without a unit.
  if (errno != 0 || count == 0) return false;
  // Everything after the digits must be exactly one unit letter, so "10KB" fails.
  const std::string unit = end;
  int shift = -1;
  if (unit.empty()) {
    limit = SelectionLimit{count, 0};
    return true;
  }
  if (unit == "B") shift = 0;
  if (unit == "K") shift = 10;
  if (unit == "M") shift = 20;
  if (unit == "G") shift = 30;
  // A count above ~0ULL >> shift would lose high bits when shifted. With G (shift 30), counts up
  // to 2^34 - 1 pass.
  if (shift < 0 || count > (~0ULL >> shift)) return false;
  limit = SelectionLimit{0, count << shift};
  return true;
}

// Physical pages times page size, halved, computed in 64 bits so the product cannot overflow a
// long. For example, 4194304 pages of 4096 bytes give 8589934592 bytes.
SelectionLimit DefaultSelectionLimit() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  // sysconf returns -1 when it cannot tell; the limit is then value-initialised instead of being
  // computed from a bad size.
  if (pages <= 0 || pageSize <= 0) return SelectionLimit{};
  // Half the memory: a selection may be large, but never large enough to
  // push the rest of the machine into swap or the out-of-memory killer.
  return SelectionLimit{0, static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize) / 2};
}

// Fixed text; nothing ties its option lines to kOptions, so an option added there must be
// described here by hand.
const char* ClientHelp() {
  return "usage: dbcli [OPTION]...\n"
         "\n"
         "The console client of the recdb record database. It reads one request per\n"
         "line after a prompt that shows the current database number (0>), sends\n"
         "server requests to the database server at 127.0.0.1:5555 and keeps the\n"
         "last selection in memory for reselect, print and fileprint. Requests come\n"
         "from the standard input, or from -c and -f in the order given.\n"
         "\n"
         "Options:\n"
         "  -c, --command REQUEST   carry out REQUEST instead of reading the standard\n"
         "                          input; repeatable, in order with -f\n"
         "  -f, --file FILE         carry out the requests in FILE (- for the standard input)\n"
         "  -b, --bail              stop at the first failed request with exit status 3\n"
         "  -t, --timeout SECONDS   give up on a server silent this long (default 30)\n"
         "  --password-file FILE    start with the password in FILE's first line; the\n"
         "                          file must be closed to group and others (chmod 600)\n"
         "  --max-selection LIMIT   refuse a select of more than LIMIT records, or bytes\n"
         "                          with B, K, M or G after the number (default: half\n"
         "                          the memory); the previous selection stays\n"
         "  -h, --help              print this help and exit\n"
         "  --version               print the version and exit\n"
         "\n"
         "Environment: DBCLI_PASSWORD, the password when no --password-file is given.\n"
         "\n"
         "Requests:\n"
         "  insert name=N [group=G] [rating=A.B] [info=TEXT]   add a record\n"
         "  remove name=N                  remove the record named N\n"
         "  select [CRITERIA]              fetch the matching records as the selection\n"
         "  reselect CRITERIA end          keep only the matching records of the selection\n"
         "  print FIELDS [sort KEY] end    list the selection on the console\n"
         "  fileprint FIELDS [sort KEY] end FILE [HTML]   list it into a file\n"
         "  DBinfo                         show the database number and its record count\n"
         "  login                          ask for the password sent with every request\n"
         "  closeserver                    stop the database server\n"
         "  N                              a number alone switches to database N\n"
         "  exit                           end the client (so does Ctrl-D)\n"
         "\n"
         "CRITERIA: name=PATTERN (* matches any text), group=A-B, rating=A.B-C.D\n"
         "(* for an open side). FIELDS: name group rating info. KEY: name, group or\n"
         "rating. Exit status: 0, 2 for a bad command line, 3 when --bail stopped.\n"
         "See dbcli(1) for the whole request language and its messages.\n";
}

// Printed after the one-line reason of a refused command line.
const char* ClientUsageHint() { return "Try 'dbcli --help' for more information.\n"; }

// No newline is added; the caller ends the line.
std::string ClientVersion() { return std::string("dbcli ") + kRecdbVersion; }

// Built on ClientVersion, so the greeting and --version always show the same release.
std::string ClientGreeting() {
  return ClientVersion() + ", the recdb console client; type exit or press Ctrl-D to end.";
}
