/*
 * Parses dbserver's command line into ServerOptions from one table of option rules, which also
 * yields getopt_long's short and long tables and the --help text. ParseServerOptions takes a
 * password from the environment first, then walks argv with getopt_long, maps each returned code
 * back to its rule and calls that rule's apply. The first failure stops parsing with one error
 * line. Leftover operands are then refused, and CheckCombination rejects options that only SQLite
 * stores support. ServerUsage builds the help once and keeps it in a static string.
 */
#include "server/server_options.h"

#include <getopt.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "protocol/wire_format.h"
#include "server/store_spec.h"

namespace {

// strtol reads base 10 and skips leading whitespace, so " 5" and "+5" both read as 5 and "08" as
// 8. errno catches a value beyond long, end == text catches a value with no digits, and *end
// catches trailing text such as "10s"; only then is the range checked.
bool ReadBoundedInt(const char* text, int low, int high, int& value) {
  errno = 0;
  char* end = nullptr;
  const long number = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || number < low || number > high) return false;
  value = static_cast<int>(number);
  return true;
}

// The length is counted in bytes up to the first zero byte. Because options.password is simply
// assigned, a later --password replaces one taken from the environment.
bool SetPassword(const char* text, ServerOptions& options, std::string& error) {
  if (std::strlen(text) > static_cast<std::size_t>(kMaxPasswordLength)) {
    error = "the password is longer than " + std::to_string(kMaxPasswordLength) + " bytes";
    return false;
  }
  options.hasPassword = true;
  options.password = text;
  return true;
}

// Range(1, 10) gives "1 to 10", and Defaulting(5) gives "(default 5)".
std::string Range(int low, int high) { return std::to_string(low) + " to " + std::to_string(high); }

std::string Defaulting(int value) { return "(default " + std::to_string(value) + ")"; }

bool ReadCount(const char* value, const char* option, int low, int high, const char* unit, int& into,
               std::string& error) {
  // On failure the message reads, for --max-connections, "--max-connections takes a number from 1
  // to " followed by kMaxConnectionsLimit.
  if (ReadBoundedInt(value, low, high, into)) return true;
  error = std::string(option) + " takes " + unit + " from " + Range(low, high);
  return false;
}

bool ReadNonEmpty(const char* value, const char* what, std::string& into, std::string& error) {
  // Only the empty value is refused here; any other text is taken as it stands.
  if (*value == '\0') {
    error = std::string("the ") + what + " is empty";
    return false;
  }
  into = value;
  return true;
}

// One option: its names, the word its value stands for in --help (null for
// a switch), what it does to the options, and its help text (lines after
// the first begin where the first does).
struct OptionRule {
  const char* longName;
  // A zero short name gives the rule a code of 256 plus its index (see CodeOf), so it can never be
  // mistaken for a letter.
  char shortName;  // 0: the long form only
  // A null value name makes the option a switch: no ':' in the short letters, no_argument in the
  // long table, and a null optarg passed to apply.
  const char* valueName;
  // Returns false with error filled in to stop the parse.
  bool (*apply)(const char* value, ServerOptions& options, std::string& error);
  // A function rather than a string, so the help can be built from the constants of the limits and
  // defaults.
  std::string (*help)();
};

// The order of this table is the order of the --help lines and of the short letters. Reordering it
// renumbers the codes of long-only options, but every user of those codes goes through CodeOf.
const OptionRule kRules[] = {
    {"store", 's', "SPEC",
     [](const char* value, ServerOptions& o, std::string& e) { return ReadNonEmpty(value, "store", o.store, e); },
     [] {
       return std::string("where the records are kept: sqlite:FILE\n(default ") + kDefaultStore +
              "), or a PostgreSQL\nconnection string: postgresql://USER@HOST/DB or\nlibpq's key=value words";
     }},
    {"db", 'd', "FILE",
     [](const char* value, ServerOptions& o, std::string& e) {
       // The first assignment only serves the empty check and is overwritten at once with the
       // prefixed spec. --store and --db both write o.store, so whichever comes last on the line
       // wins.
       if (!ReadNonEmpty(value, "database file name", o.store, e)) return false;
       o.store = std::string(kSqliteStorePrefix) + value;
       return true;
     },
     [] { return std::string("the same as --store sqlite:FILE"); }},
    {"password", 0, "PW", [](const char* value, ServerOptions& o, std::string& e) { return SetPassword(value, o, e); },
     [] {
       return std::string("the password every request must carry (visible\nto other users; prefer ") +
              kPasswordVariable + ")";
     }},
    {"sync", 0, "normal|full",
     [](const char* value, ServerOptions& o, std::string& e) {
       if (std::strcmp(value, "normal") == 0) {
         o.sync = SyncLevel::kNormal;
       } else if (std::strcmp(value, "full") == 0) {
         o.sync = SyncLevel::kFull;
       } else {
         e = "--sync takes normal or full";
         return false;
       }
       return true;
     },
     [] { return std::string("full also flushes every commit to the disk\n(default normal)"); }},
    {"read-only", 'r', nullptr,
     [](const char*, ServerOptions& o, std::string&) { return o.readOnly = true; },
     [] { return std::string("serve an existing SQLite store without ever\nwriting to it"); }},
    {"busy-wait", 0, "MS",
     [](const char* value, ServerOptions& o, std::string& e) {
       return ReadCount(value, "--busy-wait", kMinBusyWaitMs, kMaxBusyWaitMs, "a number of milliseconds",
                        o.busyWaitMs, e);
     },
     [] {
       return "the longest a write waits while another program\nholds the store's write lock, " +
              Range(kMinBusyWaitMs, kMaxBusyWaitMs) + "\n" + Defaulting(kDefaultBusyWaitMs);
     }},
    {"workers", 'w', "N",
     [](const char* value, ServerOptions& o, std::string& e) {
       return ReadCount(value, "--workers", kMinWorkers, kMaxWorkers, "a number", o.workers, e);
     },
     [] {
       return "threads doing the storage work, " + Range(kMinWorkers, kMaxWorkers) + " " + Defaulting(kDefaultWorkers);
     }},
    {"timeout", 't', "SECONDS",
     [](const char* value, ServerOptions& o, std::string& e) {
       return ReadCount(value, "--timeout", kMinTimeoutSeconds, kMaxTimeoutSeconds, "a number of seconds",
                        o.timeoutSeconds, e);
     },
     [] {
       return "time a client has to send its request, and that\na reader may take no answer bytes, " +
              Range(kMinTimeoutSeconds, kMaxTimeoutSeconds) + "\n" + Defaulting(kDefaultTimeoutSeconds);
     }},
    {"max-connections", 0, "N",
     [](const char* value, ServerOptions& o, std::string& e) {
       // The low bound is 1, so 0 is refused rather than read as no cap.
       return ReadCount(value, "--max-connections", 1, kMaxConnectionsLimit, "a number", o.maxConnections, e);
     },
     [] {
       return "open client connections at once, " + Range(1, kMaxConnectionsLimit) +
              "\n(default: what the descriptor limit allows)";
     }},
    {"backup", 0, "FILE",
     [](const char* value, ServerOptions& o, std::string& e) {
       return ReadNonEmpty(value, "backup file name", o.backupFile, e);
     },
     [] {
       return std::string("copy the SQLite store into FILE, a new file, and\n"
                          "exit; a server may go on serving it meanwhile");
     }},
    {"store-wait", 0, "SECONDS",
     [](const char* value, ServerOptions& o, std::string& e) {
       return ReadCount(value, "--store-wait", kMinStoreWaitSeconds, kMaxStoreWaitSeconds, "a number of seconds",
                        o.storeWaitSeconds, e);
     },
     [] {
       return "how long a request waits for a PostgreSQL store\nthat is away (a failover) before it is refused,\n" +
              Range(kMinStoreWaitSeconds, kMaxStoreWaitSeconds) + " " + Defaulting(kDefaultStoreWaitSeconds);
     }},
    {"store-timeout", 0, "SECONDS",
     [](const char* value, ServerOptions& o, std::string& e) {
       return ReadCount(value, "--store-timeout", kMinStoreTimeoutSeconds, kMaxStoreTimeoutSeconds,
                        "a number of seconds", o.storeTimeoutSeconds, e);
     },
     [] {
       return "the longest one call to a PostgreSQL store may\ntake, " +
              Range(kMinStoreTimeoutSeconds, kMaxStoreTimeoutSeconds) + " " + Defaulting(kDefaultStoreTimeoutSeconds);
     }},
    {"help", 'h', nullptr, [](const char*, ServerOptions& o, std::string&) { return o.showHelp = true; },
     [] { return std::string("print this help and exit"); }},
    {"version", 'V', nullptr, [](const char*, ServerOptions& o, std::string&) { return o.showVersion = true; },
     [] { return std::string("print the version and exit"); }},
};
// The count follows the table, so adding a rule needs no other edit here.
constexpr int kRuleCount = sizeof(kRules) / sizeof(kRules[0]);

// getopt_long's code of rule i: its short letter, or a number past every
// character for a long-only option.
int CodeOf(int i) { return kRules[i].shortName != 0 ? kRules[i].shortName : 256 + i; }

// A linear search over a handful of rules. It returns null for a code that matches no rule, such
// as ':' or '?'.
const OptionRule* RuleOf(int code) {
  for (int i = 0; i < kRuleCount; ++i) {
    if (CodeOf(i) == code) return &kRules[i];
  }
  return nullptr;
}

// "+" stops at the first operand (dbserver takes none), ":" tells a
// missing value from an unknown option.
std::string ShortOptions() {
  // With the current table the result is "+:s:d:rw:t:hV": the rules for store, db, workers and
  // timeout take values, while read-only, help and version are switches.
  std::string letters = "+:";
  for (const OptionRule& rule : kRules) {
    if (rule.shortName == 0) continue;
    letters += rule.shortName;
    if (rule.valueName != nullptr) letters += ':';
  }
  return letters;
}

std::vector<option> LongOptions() {
  std::vector<option> table;
  for (int i = 0; i < kRuleCount; ++i) {
    // The flag pointer is null, so getopt_long returns CodeOf(i) itself for a long option, the
    // same code its short letter would give.
    table.push_back({kRules[i].longName, kRules[i].valueName != nullptr ? required_argument : no_argument, nullptr,
                     CodeOf(i)});
  }
  // getopt_long stops at this all-zero entry.
  table.push_back({nullptr, 0, nullptr, 0});
  return table;
}

// How the user wrote a rule's option in `argument`: --name or -x.
std::string Spelling(const OptionRule& rule, const char* argument) {
  // A long-only rule is always spelled "--name". Otherwise an argument starting with "--" gives
  // the long spelling, so "--timeout" reports "--timeout" and "-t" reports "-t".
  if (rule.shortName == 0 || std::strncmp(argument, "--", 2) == 0) return std::string("--") + rule.longName;
  return std::string("-") + rule.shortName;
}

// A long option that getopt_long refused: unknown, ambiguous, or a switch
// given a value.
std::string RefusedLongOption(const char* argument) {
  // Everything before '=' is the word and, without its "--", the name. For "--st=x" the name "st"
  // prefix-matches store, store-wait and store-timeout, giving "ambiguous option --st (--store,
  // --store-wait, --store-timeout)".
  const std::string word(argument, std::strcspn(argument, "="));
  const std::string name = word.substr(2);
  std::vector<std::string> matches;
  for (const OptionRule& rule : kRules) {
    if (std::strncmp(rule.longName, name.c_str(), name.size()) == 0) matches.push_back(rule.longName);
  }
  // An empty name, as in "--=x", prefix-matches every rule but is reported as unknown rather than
  // ambiguous.
  if (matches.size() > 1 && !name.empty()) {
    std::string list;
    for (const std::string& match : matches) list += (list.empty() ? "--" : ", --") + match;
    return "ambiguous option " + word + " (" + list + ")";
  }
  // One match plus text past the word means a value was given. For "--help=x" the word "--help" is
  // shorter than the argument, giving "the option --help takes no value".
  if (matches.size() == 1 && word.size() < std::strlen(argument)) return "the option --" + matches[0] + " takes no value";
  return "unknown option " + word;
}

std::string RefusedOption(int optionCode, const char* argument) {
  const OptionRule* rule = RuleOf(optionCode);
  // In glibc's getopt_long, optopt is 0 for a long option it could not name; a known code together
  // with a "--" argument means a switch was given a value. Both go to the long-option wording.
  if (optionCode == 0 || (rule != nullptr && std::strncmp(argument, "--", 2) == 0)) {
    return RefusedLongOption(argument);
  }
  // Whatever remains is a short letter outside the table: "-x" gives "unknown option -x".
  return std::string("unknown option -") + static_cast<char>(optionCode);
}

// What only the whole command line can tell.
bool CheckCombination(const ServerOptions& options, std::string& error) {
  StoreKind kind;
  // An unreadable store spec fails here with ReadStoreKind's own error.
  if (!ReadStoreKind(options.store, kind, error)) return false;
  // SQLite accepts every combination.
  if (kind == StoreKind::kSqlite) return true;
  // Never a store that looks read-only and takes writes after all.
  if (options.readOnly) {
    error = "--read-only serves SQLite stores only";
    return false;
  }
  if (!options.backupFile.empty()) {
    error = "--backup copies SQLite stores; back up a PostgreSQL store with pg_dump";
    return false;
  }
  return true;
}

std::string HelpLine(const OptionRule& rule) {
  // For workers the names read "  -w, --workers N", 17 characters, padded to column 26. Names that
  // reach the column go on a line of their own, and the help starts on the next line, indented.
  std::string names = rule.shortName != 0 ? std::string("  -") + rule.shortName + ", --" : std::string("  --");
  names += rule.longName;
  if (rule.valueName != nullptr) names += std::string(" ") + rule.valueName;
  constexpr std::size_t kColumn = 26;
  const std::string indent(kColumn, ' ');
  std::string line = names.size() < kColumn ? names + std::string(kColumn - names.size(), ' ') : names + "\n" + indent;
  for (const char c : rule.help()) {
    line += c;
    // Each continuation line of the help starts at the same column as the first.
    if (c == '\n') line += indent;
  }
  return line + "\n";
}

}  // namespace

// Built once from the rules and the defaults, so the help never disagrees
// with the parser.
const char* ServerUsage() {
  // A function-local static is built on the first call, even when threads race to make it, and
  // lives for the whole run, so the returned pointer stays valid.
  static const std::string usage = [] {
    std::string text =
        std::string("usage: dbserver [OPTION]...\n"
                    "       dbserver --db FILE --backup COPY\n"
                    "\n"
                    "The recdb database server: keeps the records and serves dbcli clients on\n") +
        kServerHost + ":" + std::to_string(kServerPort) +
        ", one request per connection, until a closeserver request,\n"
        "SIGINT or SIGTERM.\n"
        "\n"
        "Options:\n";
    for (const OptionRule& rule : kRules) text += HelpLine(rule);
    return text + "\nSee dbserver(8) for the service set-up, backups, the log and the exit statuses.\n";
  }();
  return usage.c_str();
}

const char* ServerUsageHint() { return "Try 'dbserver --help' for more information.\n"; }

bool ParseServerOptions(int argc, const char* const* argv, const char* environmentPassword, ServerOptions& options,
                        std::string& error) {
  // The environment is read before argv, so a --password on the command line overrides it.
  if (environmentPassword != nullptr) {
    // Set but empty is almost always a slip (an unset shell variable), not
    // a wish for the empty password.
    if (*environmentPassword == '\0') {
      error = std::string(kPasswordVariable) +
              " is set but empty; put the password in it, or unset it to accept every password";
      return false;
    }
    if (!SetPassword(environmentPassword, options, error)) return false;
  }
  const std::string shortOptions = ShortOptions();
  const std::vector<option> longOptions = LongOptions();
  // getopt_long keeps its place in globals: 0 starts it afresh (glibc), and
  // its own messages are replaced by one line of ours.
  optind = 0;
  opterr = 0;
  // With "+" getopt_long never reorders argv, so the cast loses nothing.
  char* const* args = const_cast<char* const*>(argv);
  for (;;) {
    const int code = getopt_long(argc, args, shortOptions.c_str(), longOptions.data(), nullptr);
    if (code == -1) break;
    // Read only on the error paths below, to name the word being refused.
    const char* argument = argv[optind - 1];
    if (code == '?') {
      error = RefusedOption(optopt, argument);
      return false;
    }
    // After ':', optopt holds the code of the option that lacked its value.
    const OptionRule* rule = RuleOf(code == ':' ? optopt : code);
    if (rule == nullptr) {  // getopt_long names only options of the table
      error = std::string("unknown option ") + argument;
      return false;
    }
    if (code == ':') {
      error = "the option " + Spelling(*rule, argument) + " needs a value";
      return false;
    }
    // A switch's apply receives a null optarg and ignores it.
    if (!rule->apply(optarg, options, error)) return false;
  }
  // With "+", parsing stops at the first operand, so "dbserver extra" gives "unexpected argument
  // extra".
  if (optind < argc) {
    error = std::string("unexpected argument ") + argv[optind];
    return false;
  }
  // Combinations are checked only after every option is read, so the order of options on the line
  // does not matter.
  return CheckCombination(options, error);
}
