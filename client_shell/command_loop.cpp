#include "client_shell/command_loop.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "DBclient/dbclient.h"
#include "DBclient/reselect.h"
#include "DBclient/session_credentials.h"
#include "client_shell/session_state.h"
#include "protocol/wire_format.h"
#include "requanfunc/criteria.h"
#include "requanfunc/listing.h"
#include "requanfunc/listing_options.h"
#include "requanfunc/request_line.h"
#include "strec/strec.h"

// The line the loop reads is the request text the frame carries.
static_assert(kRequestLineSize - 1 == kMaxRequestLength, "a request line holds exactly what a frame may carry");

namespace {

const char kNoSelection[] = "!: The selection does not exist.\n";
const char kUnknownRequest[] = ":: Unknown Request Type.\n";

// What one run of the loop works on: the session state, bound once, and
// what the loop keeps for itself.
struct LoopState {
  LoopState(const Session& bound, std::ostream& output, bool terminal, const ListingPager* listingPager)
      : session(bound), out(output), outputIsTerminal(terminal), pager(listingPager) {}

  Session session;
  std::ostream& out;
  bool outputIsTerminal;
  const ListingPager* pager;
  bool selectionExists = false;
  StRec criteriaLow;   // kept between requests: GetCrit leaves ratingNum
  StRec criteriaHigh;  // as the previous reselect set it
};

void ReportCode(std::ostream& out, int code, const char* success, const char* failure) {
  if (code >= 0) {
    out << success;
  } else {
    out << failure << code << ".\n";
  }
}

bool IsDigitLine(const char* line) {
  for (const char* p = line; *p != '\0'; ++p) {
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
  }
  return true;
}

// A line made only of digits switches the database; anything else is an
// unknown request. A number past the int range is refused.
void SwitchDatabase(LoopState& state, const char* line) {
  if (!IsDigitLine(line)) {
    state.out << kUnknownRequest;
    return;
  }
  errno = 0;
  const long long value = std::strtoll(line, nullptr, 10);
  if (errno == ERANGE || value > INT_MAX) {
    state.out << "!: Error: The database number is too large (at most " << INT_MAX << ").\n";
    return;
  }
  state.session.database = static_cast<int>(value);
  state.out << ":: DB is changed successfully: " << state.session.database << ".\n";
}

void Select(LoopState& state, const char* line) {
  const int code = SelectDBcli(state.session.records, state.session.view, line);
  if (code >= 0) state.selectionExists = true;
  ReportCode(state.out, code, ":: The Selecting is done successfully.\n", "!: Error: in selecting: ");
}

void Reselect(LoopState& state, char* rest) {
  if (GetCrit(rest, state.criteriaLow, state.criteriaHigh) < 0) {
    state.out << "!: Error: The values are incorrect.\n";
    return;
  }
  const int code = ReselectDBcli(state.session.view, state.criteriaLow, state.criteriaHigh);
  ReportCode(state.out, code, ":: The ReSelecting is done successfully.\n", "!: Error: in reselecting: ");
}

void Print(LoopState& state, char* rest) {
  unsigned char fieldMask = 0;
  unsigned char sortMask = 0;
  if (GetFields(rest, fieldMask, sortMask) == nullptr) {
    state.out << "!: Error: in getting fields.\n";
    return;
  }
  SList& view = state.session.view;
  const auto list = [&view, fieldMask, sortMask](std::ostream& out, ConsoleStyle style) {
    return SPrintS(view, fieldMask, sortMask, out, style);
  };
  const int code = state.pager != nullptr
                       ? state.pager->Run(state.out, list)
                       : list(state.out, ConsoleStyle{state.outputIsTerminal, state.outputIsTerminal});
  ReportCode(state.out, code, ":: The Printing is done successfully.\n", "!: Error: in printing: ");
}

void FilePrint(LoopState& state, char* rest) {
  unsigned char fieldMask = 0;
  unsigned char sortMask = 0;
  char* afterFields = GetFields(rest, fieldMask, sortMask);
  if (afterFields == nullptr) {
    state.out << "!: Error: in getting fields.\n";
    return;
  }
  char fileName[kFileNameSize];
  char* afterName = GetFileName(afterFields, fileName, sizeof fileName);
  if (afterName == nullptr) {
    state.out << "!: Error: The filename is incorrect.\n";
    return;
  }
  unsigned char printType = kPrintText;
  if (GetPrintType(afterName, printType) == nullptr) {
    state.out << "!: Error: in getting printtype.\n";
    return;
  }
  const int code = SPrintSF(fileName, printType, state.session.view, fieldMask, sortMask);
  ReportCode(state.out, code, ":: The Printing in file is done successfully.\n", "!: Error: in printing: ");
}

void DatabaseInfo(LoopState& state, const char* line) {
  char text[kInfoTextSize];
  const int code = GetDBInfocli(text, line);
  if (code < 0) {
    state.out << "!: Error: in getting the DataBase information: " << code << ".\n";
    return;
  }
  state.out << text << '\n' << std::flush;
}

// Returns false when the input ended while the password was awaited.
bool Login(LoopState& state, LineInput& input) {
  char password[kPasswordSize];
  switch (input.ReadPassword("Input the password: ", password, sizeof password)) {
    case LineStatus::kEnd:
      return false;
    case LineStatus::kTooLong:
      state.out << "!: Error: The password is too long (at most " << kPasswordSize - 1
                << " characters); the previous password stays.\n";
      return true;
    case LineStatus::kCancelled:
      state.out << "!: The login was cancelled; the previous password stays.\n";
      return true;
    case LineStatus::kOk:
      std::memcpy(state.session.password, password, sizeof state.session.password);
      return true;
  }
  return true;
}

// Carries out one normalised request line; returns false when the loop ends.
bool Dispatch(LoopState& state, LineInput& input, char* line) {
  int type = kRtOther;
  char* rest = GetRT(line, type);
  if (rest == nullptr) {
    state.out << "!: Error: in determining the Request Type.\n";
    return true;
  }
  const bool needsSelection = type == kRtReselect || type == kRtPrint || type == kRtFileprint;
  if (needsSelection && !state.selectionExists) {
    state.out << kNoSelection;
    return true;
  }
  switch (type) {
    case kRtCloseserver:
      ReportCode(state.out, CloseServer(line), ":: The Server was closed.\n", "!: Error: The Server was not closed: ");
      return true;
    case kRtInsert:
      ReportCode(state.out, InsertDataDBcli(line), ":: New Data is inserted successfully.\n",
                 "!: Error: New Data is inserted unsuccessfully: ");
      return true;
    case kRtRemove:
      ReportCode(state.out, RemoveDataDBcli(line), ":: The data with this name is removed.\n",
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
      return Login(state, input);
    case kRtExit:
      return false;
    case kRtOther:
      SwitchDatabase(state, line);
      return true;
    default:  // DBload, DBstore, openserver: recognised, not served
      state.out << kUnknownRequest;
      return true;
  }
}

}  // namespace

int RunCommandLoop(LineInput& input, std::ostream& out, bool outputIsTerminal, const ListingPager* pager) {
  LoopState state(BindSession(), out, outputIsTerminal, pager);
  state.session.database = 0;
  char line[kRequestLineSize];
  for (;;) {
    const LineStatus status = input.ReadRequest(std::to_string(state.session.database) + ">", line, sizeof line);
    if (status == LineStatus::kEnd) break;
    if (status == LineStatus::kCancelled) continue;
    if (status == LineStatus::kTooLong) {
      out << "!: Error: The request is too long (at most " << kRequestLineSize - 1
          << " characters); it was not carried out.\n";
      continue;
    }
    if (NormalizeRequest(line) < 0) {
      out << "!: Cannot normalize the request.\n";
      continue;
    }
    if (!Dispatch(state, input, line)) break;
  }
  out << ":: Good bye!\n" << std::flush;
  return 0;
}
