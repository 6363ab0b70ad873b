// The server requests of the client.
//
// Each operation sends the whole normalised request line, with the current
// password and database number, over a fresh connection, reads the status
// byte and, for `select` and `DBinfo`, the answer after it. Results are the
// codes of result_codes.h.
#ifndef RECDB_DBCLIENT_DBCLIENT_H_
#define RECDB_DBCLIENT_DBCLIENT_H_

#include <cstddef>
#include <cstdint>
#include <functional>

#include "DBclient/exchange_settings.h"
#include "datalist/datalist.h"
#include "slist/slist.h"

constexpr std::size_t kInfoTextSize = 260;  // 259 bytes of text and the zero

int CloseServer(const char* request);
int InsertDataDBcli(const char* request);
int RemoveDataDBcli(const char* request);

// On success both lists hold the new selection (the view points into the
// record list, in stream order); on any failure both stay as they were.
int SelectDBcli(DataList& records, SList& view, const char* request);
// Reads a record stream from the connected socket into the lists: 0 at a
// clean end, -10 when it broke off inside a record or a read failed (the
// user's Ctrl-C included), -3 out of memory or past the session's
// selection limit (exchange_settings.h). The lists change only on 0.
int readSelection(int fd, DataList& records, SList& view);

// Where a record stream comes from: fills up to `size` bytes of `buffer`
// and returns the count, 0 at the end of the stream, or -1 on an error.
using ByteSource = std::function<long(char* buffer, std::size_t size)>;
// readSelection on any source of bytes (the socket is one), with `limit`
// in place of the session's; same results. Reading stops at the record
// that would pass the limit.
int ReadSelectionFrom(const ByteSource& source, DataList& records, SList& view, const SelectionLimit& limit = {});

// What the client keeps for one received record with `infoLength` bytes
// of info text, as a selection limit in bytes counts it.
std::uint64_t SelectionBytesPerRecord(std::size_t infoLength);

// On success `text` (kInfoTextSize bytes) holds the zero-terminated answer.
int GetDBInfocli(char* text, const char* request);

#endif  // RECDB_DBCLIENT_DBCLIENT_H_
