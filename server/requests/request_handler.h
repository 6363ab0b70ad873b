// Carrying out one request frame against the store.
//
// The handler checks the password, recognises the request word and answers
// exactly one status byte, then the payload of a select (record stream)
// or a DBinfo (information text). A refused request changes nothing.
// StartRequest answers everything but a select's records at once and
// hands those back as a stream, for a caller that sends them as the
// client takes them; HandleRequest does the whole answer in one go.
//
//   insert name=X ...   adds the record; refused without a name, when X
//                       already exists in that database, or when the name
//                       or info holds a control byte other than the tab
//   remove name=X       removes X; refused when X does not exist
//   select [criteria]   the records that pass the criteria, in name order
//
// A name word longer than 63 bytes (other than a select's pattern) is
// refused rather than cut to another record's name.
//   DBinfo              the database number and its record count, and
//                       whether the store is read-only or its last write
//                       failed for lack of space
//   closeserver         answers 0; the caller then stops the server
#ifndef RECDB_SERVER_REQUEST_HANDLER_H_
#define RECDB_SERVER_REQUEST_HANDLER_H_

#include <cstdint>
#include <memory>
#include <string>

#include "server/requests/answer_sink.h"
#include "server/requests/password_check.h"
#include "server/requests/select_stream.h"
#include "server/store/store_session.h"

struct ServerRequest {
  std::string password;
  std::int32_t database = 0;
  std::string text;  // the request line, without its zero byte
};

enum class RequestOutcome {
  kDone,        // answered (or the client went away meanwhile)
  kStopServer,  // closeserver was accepted and answered
};

// Appends the answer to `out`; for an accepted select that is the status
// byte, and `records` receives the stream of its records (else null).
// The stream reads from `store`, which must outlive it.
RequestOutcome StartRequest(const ServerRequest& request, const PasswordCheck& password, StoreSession& store,
                            std::string& out, std::unique_ptr<SelectStream>& records);

RequestOutcome HandleRequest(const ServerRequest& request, const PasswordCheck& password, StoreSession& store,
                             AnswerSink& out);

// The request word's type code (kRtInsert, kRtSelect, ...), read as
// StartRequest reads it; kRtOther for anything it would refuse.
int RequestTypeOf(const std::string& text);

// The DBinfo text: at most 259 bytes.
std::string DescribeDatabase(std::int32_t database, std::int64_t count, const StoreCondition& condition = {});

#endif  // RECDB_SERVER_REQUEST_HANDLER_H_
