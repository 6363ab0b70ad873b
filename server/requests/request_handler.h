// The store's part of a request read by ParseRequest: the answer's bytes.
//
// Each answer is exactly one status byte, then the payload of a select
// (record stream) or a DBinfo (information text). A refused request
// changes nothing. Writes go to the store in batches (see the store
// pool); AnswerRead carries out a select or DBinfo on a session lent for
// it, answering everything but a select's records at once and handing
// those back as a stream, for a caller that sends them as the client
// takes them.
#ifndef RECDB_SERVER_REQUEST_HANDLER_H_
#define RECDB_SERVER_REQUEST_HANDLER_H_

#include <cstdint>
#include <memory>
#include <string>

#include "server/requests/parsed_request.h"
#include "server/requests/select_stream.h"
#include "server/store/store_session.h"

// Appends the answer of a select or DBinfo to `out`; for an accepted
// select that is the status byte, and `records` receives the stream of
// its records (else null). The stream reads from `store`, which must
// outlive it.
void AnswerRead(const ParsedRequest& request, StoreSession& store, std::string& out,
                std::unique_ptr<SelectStream>& records);

// The one-byte answer of a write the store has carried out or refused.
std::string WriteAnswer(StoreResult result);
// A one-byte answer.
std::string StatusAnswer(unsigned char status);

// The DBinfo text: at most 259 bytes.
std::string DescribeDatabase(std::int32_t database, std::int64_t count, const StoreCondition& condition = {});

#endif  // RECDB_SERVER_REQUEST_HANDLER_H_
