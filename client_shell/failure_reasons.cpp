/*
 * Turns a failure code, together with the trouble the last exchange noted, into a one-line reason
 * for the user. ExchangeFailureReason asks TroubleReason first; a connection, timeout, memory or
 * selection-limit problem outranks the code. Only when that yields nothing is the code read, and
 * some codes are explained only for the request they belong to. FilePrintFailureReason does the
 * same for fileprint codes, using the saved errno. An empty result means no reason line is
 * written.
 */
#include "client_shell/failure_reasons.h"

#include <cstring>

#include "DBclient/result_codes.h"
#include "protocol/wire_format.h"
#include "requanfunc/listing.h"

namespace {

// A non-zero record count wins over bytes: 1 gives "1 record", 250 gives "250 records", and
// otherwise the byte count is shown, such as "1048576 bytes".
std::string LimitText(const SelectionLimit& limit) {
  if (limit.records == 1) return "1 record";
  if (limit.records != 0) return std::to_string(limit.records) + " records";
  return std::to_string(limit.bytes) + " bytes";
}

// kNone yields an empty string, which tells the caller to fall back to the code.
std::string TroubleReason(ExchangeTrouble trouble, const ExchangeSettings& settings) {
  switch (trouble) {
    case ExchangeTrouble::kNoServer:
      return std::string("no server answers on ") + kServerHost + ":" + std::to_string(kServerPort) +
             "; is dbserver running?";
    case ExchangeTrouble::kTimedOut:
      return "the server sent nothing for " + std::to_string(settings.answerTimeoutSeconds) + " s (--timeout)";
    case ExchangeTrouble::kNoMemory:
      return "not enough memory for the selection; the previous selection stays";
    case ExchangeTrouble::kSelectionTooLarge:
      return "the selection would pass --max-selection (" + LimitText(settings.selectionLimit) +
             "); the previous selection stays";
    case ExchangeTrouble::kNone:
      break;
  }
  return "";
}

// Only insert and remove have refusal causes of their own; every other request gets the generic
// text.
std::string RefusalReason(ServerRequest request) {
  switch (request) {
    case ServerRequest::kInsert:
      return "the server refused the record: its name exists, it has no name or a bad value, "
             "or the store cannot be written";
    case ServerRequest::kRemove:
      return "the server refused: no record has this name, or the store cannot be written";
    default:
      return "the server refused the request";
  }
}

}  // namespace

std::string ExchangeFailureReason(ServerRequest request, int code, ExchangeTrouble trouble,
                                  const ExchangeSettings& settings) {
  // A select that could not store a record and noted nothing else: the
  // stream decoder itself ran out of memory.
  if (request == ServerRequest::kSelect && code == kSelectionNoMemory && trouble == ExchangeTrouble::kNone) {
    // Rewritten only for this exact combination, so TroubleReason below gives the memory reason.
    trouble = ExchangeTrouble::kNoMemory;
  }
  std::string reason = TroubleReason(trouble, settings);
  // A noted trouble always outranks the code.
  if (!reason.empty()) return reason;
  switch (code) {
    case kPasswordRefused:
      return "wrong password (give it with login, --password-file or DBCLI_PASSWORD)";
    case kRefused:
      return RefusalReason(request);
    case kNoStatus:
      return "the server closed the connection without an answer";
    case kInfoBadSize:
    case kInfoShort:
      // These codes are explained only for an info request; from any other request they get no
      // reason.
      return request == ServerRequest::kInfo ? "the server's answer was malformed or cut short" : "";
    case kSelectionBroken:
      return request == ServerRequest::kSelect
                 ? "the record stream broke off inside a record; the previous selection stays"
                 : "";
    default:
      return "";  // -5 after a Ctrl-C, -4: the message says as much as is known
  }
}

std::string FilePrintFailureReason(int code, const char* fileName, int openError) {
  // An empty name is told apart from a failed open, so the user is asked for a name instead of
  // shown an errno text.
  if (code == kListingCannotOpen) {
    if (fileName[0] == '\0') return "fileprint needs a file name after end";
    return std::string("cannot open ") + fileName + " for writing: " + std::strerror(openError);
  }
  // Any other code yields no reason.
  if (code == kListingWriteFailed) {
    return std::string(fileName) + " could not be written completely (is the disk full?)";
  }
  return "";
}
