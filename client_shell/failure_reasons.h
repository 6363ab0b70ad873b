// The short reasons that follow a failure code on the standard error.
//
// The standard output keeps its bytes ("!: Error: in selecting: -3."); the
// reason says what the code means for the request at hand, only where that
// helps a user or a script's author find the cause.
#ifndef RECDB_CLIENT_SHELL_FAILURE_REASONS_H_
#define RECDB_CLIENT_SHELL_FAILURE_REASONS_H_

#include <string>

#include "DBclient/exchange_settings.h"

// The server request that failed.
enum class ServerRequest { kInsert, kRemove, kSelect, kInfo, kClose };

// The reason for `code` from `request`, given what the exchange noted;
// empty when the message says enough (a Ctrl-C, for one).
std::string ExchangeFailureReason(ServerRequest request, int code, ExchangeTrouble trouble,
                                  const ExchangeSettings& settings);

// The reason for `code` from a fileprint into `fileName`; `openError` is
// the errno of a file that could not be opened.
std::string FilePrintFailureReason(int code, const char* fileName, int openError);

#endif  // RECDB_CLIENT_SHELL_FAILURE_REASONS_H_
