// Carrying out one request frame against the store.
//
// The handler checks the password, recognises the request word and writes
// exactly one status byte, then the payload of a select (record stream)
// or a DBinfo (information text). A refused request changes nothing.
//
//   insert name=X ...   adds the record; refused without a name, when X
//                       already exists in that database, or when the name
//                       or info holds a control byte other than the tab
//   remove name=X       removes X; refused when X does not exist
//   select [criteria]   the records that pass the criteria, in name order
//
// A name word longer than 63 bytes (other than a select's pattern) is
// refused rather than cut to another record's name.
//   DBinfo              the database number and its record count
//   closeserver         answers 0; the caller then stops the server
#ifndef RECDB_SERVER_REQUEST_HANDLER_H_
#define RECDB_SERVER_REQUEST_HANDLER_H_

#include <cstdint>
#include <string>

#include "answer_sink.h"
#include "password_check.h"
#include "store_session.h"

struct ServerRequest {
  std::string password;
  std::int32_t database = 0;
  std::string text;  // the request line, without its zero byte
};

enum class RequestOutcome {
  kDone,        // answered (or the client went away meanwhile)
  kStopServer,  // closeserver was accepted and answered
};

RequestOutcome HandleRequest(const ServerRequest& request, const PasswordCheck& password, StoreSession& store,
                             AnswerSink& out);

// The DBinfo text: at most 259 bytes.
std::string DescribeDatabase(std::int32_t database, std::int64_t count);

#endif  // RECDB_SERVER_REQUEST_HANDLER_H_
