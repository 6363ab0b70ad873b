// A client that speaks the wire protocol directly, for the tests that
// send what dbcli never would, and for many clients at once.
//
// Every call connects afresh and bounds each wait; nothing blocks a test
// for ever.
#ifndef RECDB_TESTS_E2E_RAW_CLIENT_H_
#define RECDB_TESTS_E2E_RAW_CLIENT_H_

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/plain_record.h"

struct RawAnswer {
  bool connected = false;
  bool closedByServer = false;  // the server ended the connection (else a time-out)
  std::string bytes;            // everything the server sent
};

// A socket connected to the server on 127.0.0.1:5555, or -1. A non-zero
// `receiveBuffer` shrinks the socket's receive buffer before connecting,
// so a client that stops reading stalls the server's writes quickly.
int ConnectToServer(int receiveBuffer = 0);

// Sends `bytes` and reads until the server closes the connection or
// `timeoutMs` passes. With `halfClose` the client ends its sending side
// after the bytes.
RawAnswer Exchange(const std::string& bytes, int timeoutMs = 10000, bool halfClose = false);

// Reads what the server still sends on `fd` until it ends the connection
// or `quietMs` pass without a byte; `fd` stays open.
std::string ReadRest(int fd, int quietMs);

// Sends a request frame; the status byte, or -1 when none arrived.
int Request(const std::string& text, std::int32_t database = 0, const std::string& password = "",
            std::string* payload = nullptr);

using WireRecord = Rec;

// Reads a whole record stream; false when it is cut inside a record or
// lacks its end mark.
bool ParseRecordStream(const std::string& bytes, std::vector<WireRecord>& records);

// The names of the records that a select with `criteria` returns; the
// status byte goes into `status` (-1: no answer; a broken stream gives -2).
std::vector<std::string> SelectNames(const std::string& criteria, std::int32_t database, int& status,
                                     const std::string& password = "");

#endif  // RECDB_TESTS_E2E_RAW_CLIENT_H_
