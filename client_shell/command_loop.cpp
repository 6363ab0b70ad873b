/*
 * Runs the request loop. RunCommandLoop prompts with the current database number, reads and
 * normalises a line, and Dispatch recognises its request type and calls one handler per request.
 * All handlers share one LoopState: the session bound once at the start, the selection flag, the
 * criteria pair kept across reselects, and requestFailed. Handlers set requestFailed through Fail
 * or ReportCode, which lets the loop stop with kBailedOutStatus when bail is on. Each outcome is
 * one line on the output; ReportExchange and ExplainFailure may add a reason on the separate
 * reasons stream.
 */
#include "client_shell/command_loop.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "DBclient/dbclient.h"
#include "DBclient/exchange_settings.h"
#include "DBclient/interrupt.h"
#include "DBclient/reselect.h"
#include "DBclient/session_credentials.h"
#include "client_shell/failure_reasons.h"
#include "client_shell/session_state.h"
#include "protocol/wire_format.h"
#include "requanfunc/criteria.h"
#include "requanfunc/listing.h"
#include "requanfunc/listing_options.h"
#include "requanfunc/request_line.h"
#include "strec/control_bytes.h"
#include "strec/strec.h"

// The line the loop reads is the request text the frame carries.
static_assert(kRequestLineSize - 1 == kMaxRequestLength, "a request line holds exactly what a frame may carry");

namespace {

// Both messages go out through Fail, so each counts as a failure for --bail.
const char kNoSelection[] = "!: The selection does not exist.\n";
const char kUnknownRequest[] = ":: Unknown Request Type.\n";

// What one run of the loop works on: the session state, bound once, and
// what the loop keeps for itself.
struct LoopState {
  // out and options are held by reference and must outlive the state; in RunCommandLoop they are
  // its own parameters, so they do.
  LoopState(const Session& bound, std::ostream& output, const LoopOptions& loopOptions)
      : session(bound),
        out(output),
        outputIsTerminal(loopOptions.outputIsTerminal),
        pager(loopOptions.pager),
        options(loopOptions) {}

  Session session;
  std::ostream& out;
  bool outputIsTerminal;
  const ListingPager* pager;
  const LoopOptions& options;
  // Set only by a successful select and never cleared here. Reselect, print and fileprint are
  // refused until it is set.
  bool selectionExists = false;
  bool requestFailed = false;  // the request being carried out failed
  StRec criteriaLow;   // kept between requests: GetCrit leaves ratingNum
  StRec criteriaHigh;  // as the previous reselect set it
};

// Writes a failure line and marks the request as failed.
void Fail(LoopState& state, const char* message) {
  // Takes a fixed message only; failures that print a number set requestFailed themselves.
  state.requestFailed = true;
  state.out << message;
}

// Follows a failure line with its reason, where there is one; the outcome
// goes out first, so a terminal shows both in order.
void ExplainFailure(LoopState& state, const std::string& reason) {
  // Nothing is written without a reasons stream or for an empty reason. The flush comes first so
  // the outcome line precedes the reason.
  if (reason.empty() || state.options.reasons == nullptr) return;
  state.out << std::flush;
  *state.options.reasons << "dbcli: " << reason << '\n' << std::flush;
}

// Reports a result code; false when it was a failure.
bool ReportCode(LoopState& state, int code, const char* success, const char* failure) {
  // Any non-negative code counts as success. A failure prints its text, the code and a full stop:
  // an insert failing with -2 prints "!: Error: New Data is inserted unsuccessfully: -2.".
  if (code >= 0) {
    state.out << success;
    return true;
  }
  state.requestFailed = true;
  state.out << failure << code << ".\n";
  return false;
}

// Reports the result of a server request, with the reason of a failure
// that the user did not cause with Ctrl-C.
void ReportExchange(LoopState& state, ServerRequest request, int code, const char* success, const char* failure) {
  // InterruptRequested is asked only after a failure, so a reason is added only for failures that
  // were not interrupted.
  if (ReportCode(state, code, success, failure) || InterruptRequested()) return;
  ExplainFailure(state, ExchangeFailureReason(request, code, LastExchangeTrouble(), SessionExchangeSettings()));
}

// True when every character is a digit, including for an empty string.
bool IsDigitLine(const char* line) {
  for (const char* p = line; *p != '\0'; ++p) {
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
  }
  return true;
}

// A line made only of digits switches the database; anything else is an
// unknown request. A number past the int range is refused.
void SwitchDatabase(LoopState& state, const char* line) {
  // "7" switches to database 7; "7a" or any other word is an unknown request.
  if (!IsDigitLine(line)) {
    Fail(state, kUnknownRequest);
    return;
  }
  errno = 0;
  // The line holds only digits, so no sign is possible. ERANGE catches values past long long, and
  // the INT_MAX test catches those between: "2147483648" is refused, "2147483647" and "007" are
  // accepted.
  const long long value = std::strtoll(line, nullptr, 10);
  if (errno == ERANGE || value > INT_MAX) {
    state.requestFailed = true;
    // The flag is set directly because this message carries a number, which Fail cannot print.
    state.out << "!: Error: The database number is too large (at most " << INT_MAX << ").\n";
    return;
  }
  state.session.database = static_cast<int>(value);
  state.out << ":: DB is changed successfully: " << state.session.database << ".\n";
}

void Select(LoopState& state, const char* line) {
  // The whole line goes to the server call. The flag is set only on success, so a failed select
  // leaves the earlier selection usable.
  const int code = SelectDBcli(state.session.records, state.session.view, line);
  if (code >= 0) state.selectionExists = true;
  ReportExchange(state, ServerRequest::kSelect, code, ":: The Selecting is done successfully.\n",
                 "!: Error: in selecting: ");
}

void Reselect(LoopState& state, char* rest) {
  // GetCrit fills the criteria pair kept in LoopState. A parse failure is reported without a code
  // and nothing is reselected.
  if (GetCrit(rest, state.criteriaLow, state.criteriaHigh) < 0) {
    Fail(state, "!: Error: The values are incorrect.\n");
    return;
  }
  const int code = ReselectDBcli(state.session.view, state.criteriaLow, state.criteriaHigh);
  // ReportCode, not ReportExchange: a reselect filters the held selection locally, so there is no
  // exchange trouble to explain.
  ReportCode(state, code, ":: The ReSelecting is done successfully.\n", "!: Error: in reselecting: ");
}

void Print(LoopState& state, char* rest) {
  // GetFields fills both masks and returns null when the fields or the sort key are bad.
  unsigned char fieldMask = 0;
  unsigned char sortMask = 0;
  if (GetFields(rest, fieldMask, sortMask) == nullptr) {
    Fail(state, "!: Error: in getting fields.\n");
    return;
  }
  SList& view = state.session.view;
  // The lambda captures the view by reference, so the pager can call it with its own stream and
  // style while Run is active.
  const auto list = [&view, fieldMask, sortMask](std::ostream& out, ConsoleStyle style) {
    return SPrintS(view, fieldMask, sortMask, out, style);
  };
  // Without a pager, the listing goes straight to the output and both style flags follow
  // outputIsTerminal.
  const int code = state.pager != nullptr
                       ? state.pager->Run(state.out, list)
                       : list(state.out, ConsoleStyle{state.outputIsTerminal, state.outputIsTerminal});
  ReportCode(state, code, ":: The Printing is done successfully.\n", "!: Error: in printing: ");
}

void FilePrint(LoopState& state, char* rest) {
  unsigned char fieldMask = 0;
  unsigned char sortMask = 0;
  // Parsing runs in three stages, each starting where the last stopped: the fields up to end, then
  // the file name, then an optional print type, which starts as kPrintText.
  char* afterFields = GetFields(rest, fieldMask, sortMask);
  if (afterFields == nullptr) {
    Fail(state, "!: Error: in getting fields.\n");
    return;
  }
  char fileName[kFileNameSize];
  char* afterName = GetFileName(afterFields, fileName, sizeof fileName);
  if (afterName == nullptr) {
    Fail(state, "!: Error: The filename is incorrect.\n");
    return;
  }
  unsigned char printType = kPrintText;
  if (GetPrintType(afterName, printType) == nullptr) {
    Fail(state, "!: Error: in getting printtype.\n");
    return;
  }
  // errno is cleared before the call and saved right after, before any stream output, so
  // FilePrintFailureReason gets the error of the failed open.
  errno = 0;
  const int code = SPrintSF(fileName, printType, state.session.view, fieldMask, sortMask);
  const int openError = errno;
  if (!ReportCode(state, code, ":: The Printing in file is done successfully.\n", "!: Error: in printing: ")) {
    ExplainFailure(state, FilePrintFailureReason(code, fileName, openError));
  }
}

void DatabaseInfo(LoopState& state, const char* line) {
  char text[kInfoTextSize];
  // The whole line goes to the server; on failure nothing from text is printed.
  const int code = GetDBInfocli(text, line);
  if (code < 0) {
    // The success text is empty because this call serves only the failure line and the failure
    // flag.
    ReportCode(state, code, "", "!: Error: in getting the DataBase information: ");
    ExplainFailure(state, ExchangeFailureReason(ServerRequest::kInfo, code, LastExchangeTrouble(),
                                                SessionExchangeSettings()));
    return;
  }
  // The text comes from whatever answers on the port: on a terminal its
  // control bytes are shown, never acted on, as in a listing.
  if (state.outputIsTerminal) {
    std::string visible;
    AppendCaretForm(visible, text);
    state.out << visible << '\n' << std::flush;
    return;
  }
  // Output to a file or pipe keeps the server's bytes unchanged.
  state.out << text << '\n' << std::flush;
}

// Returns false when the input ended while the password was awaited.
bool Login(LoopState& state, LineInput& input) {
  // The password is read into a local buffer and copied into the session only on kOk, so every
  // other outcome keeps the previous one.
  char password[kPasswordSize];
  switch (input.ReadPassword("Input the password: ", password, sizeof password)) {
    // The end of input ends the loop as at a prompt and is not counted as a failure.
    case LineStatus::kEnd:
      return false;
    case LineStatus::kTooLong:
      state.requestFailed = true;
      state.out << "!: Error: The password is too long (at most " << kPasswordSize - 1
                << " characters); the previous password stays.\n";
      return true;
    case LineStatus::kCancelled:
      Fail(state, "!: The login was cancelled; the previous password stays.\n");
      return true;
    case LineStatus::kOk:
      std::memcpy(state.session.password, password, sizeof state.session.password);
      return true;
  }
  // Reached only for a status outside the listed ones; the loop then goes on.
  return true;
}

// Carries out one normalised request line; returns false when the loop ends.
bool Dispatch(LoopState& state, LineInput& input, char* line) {
  int type = kRtOther;
  char* rest = GetRT(line, type);
  // GetRT returns the text after the request word, or null when no type can be read.
  if (rest == nullptr) {
    Fail(state, "!: Error: in determining the Request Type.\n");
    return true;
  }
  // The selection test comes before the switch, so these three handlers can assume a selection
  // exists.
  const bool needsSelection = type == kRtReselect || type == kRtPrint || type == kRtFileprint;
  if (needsSelection && !state.selectionExists) {
    Fail(state, kNoSelection);
    return true;
  }
  switch (type) {
    // Server requests receive the whole normalised line; reselect, print and fileprint receive
    // only the text after the request word.
    case kRtCloseserver:
      ReportExchange(state, ServerRequest::kClose, CloseServer(line), ":: The Server was closed.\n",
                     "!: Error: The Server was not closed: ");
      return true;
    case kRtInsert:
      ReportExchange(state, ServerRequest::kInsert, InsertDataDBcli(line), ":: New Data is inserted successfully.\n",
                     "!: Error: New Data is inserted unsuccessfully: ");
      return true;
    case kRtRemove:
      ReportExchange(state, ServerRequest::kRemove, RemoveDataDBcli(line), ":: The data with this name is removed.\n",
                     "!: Error: in removing: ");
      return true;
    case kRtSelect:
      Select(state, line);
      return true;
    case kRtReselect:
      Reselect(state, rest);
      return true;
    case kRtPrint:
      Print(state, rest);
      return true;
    case kRtFileprint:
      FilePrint(state, rest);
      return true;
    case kRtDBinfo:
      DatabaseInfo(state, line);
      return true;
    case kRtLogin:
      // Login's result is returned as it is, so an input ending at the password prompt ends the
      // loop.
      return Login(state, input);
    case kRtExit:
      // exit is not a failure; the loop then prints its farewell and returns 0.
      return false;
    case kRtOther:
      // Every unrecognised word reaches SwitchDatabase, which decides between a database number
      // and an unknown request.
      SwitchDatabase(state, line);
      return true;
    default:  // DBload, DBstore, openserver: recognised, not served
      Fail(state, kUnknownRequest);
      return true;
  }
}

}  // namespace

// The database number starts at 0 whatever the bound session held, so the first prompt is "0>".
int RunCommandLoop(LineInput& input, std::ostream& out, const LoopOptions& options) {
  LoopState state(BindSession(), out, options);
  state.session.database = 0;
  char line[kRequestLineSize];
  for (;;) {
    // The prompt follows each switch: "7" makes the next prompt "7>".
    const LineStatus status = input.ReadRequest(std::to_string(state.session.database) + ">", line, sizeof line);
    if (status == LineStatus::kEnd) break;
    // A cancelled line is skipped: it is not carried out and not counted as a failure.
    if (status == LineStatus::kCancelled) continue;
    // Reset for each line, so --bail reacts only to the line just carried out.
    state.requestFailed = false;
    bool goOn = true;
    if (status == LineStatus::kTooLong) {
      state.requestFailed = true;
      out << "!: Error: The request is too long (at most " << kRequestLineSize - 1
          << " characters); it was not carried out.\n";
    } else if (NormalizeRequest(line) < 0) {
      Fail(state, "!: Cannot normalize the request.\n");
    } else {
      goOn = Dispatch(state, input, line);
    }
    // Checked before goOn and without the farewell. With bail, a print before any select fails on
    // kNoSelection and returns 3.
    if (state.requestFailed && options.bail) {
      out << std::flush;
      return kBailedOutStatus;
    }
    if (!goOn) break;
  }
  // Written both after exit and at the end of input.
  out << ":: Good bye!\n" << std::flush;
  return 0;
}

// Convenience form without reasons and without bail.
int RunCommandLoop(LineInput& input, std::ostream& out, bool outputIsTerminal, const ListingPager* pager) {
  LoopOptions options;
  options.outputIsTerminal = outputIsTerminal;
  options.pager = pager;
  return RunCommandLoop(input, out, options);
}
