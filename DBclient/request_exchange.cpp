#include "DBclient/request_exchange.h"

#include <string>

#include "DBclient/connection.h"
#include "DBclient/dbclient.h"
#include "DBclient/exchange_settings.h"
#include "DBclient/result_codes.h"
#include "DBclient/session_credentials.h"
#include "protocol/request_frame.h"
#include "protocol/wire_format.h"

namespace {

int StatusCode(unsigned char status) {
  if (status == kStatusOk) return kExchangeOk;
  return status == kStatusPasswordRefused ? kPasswordRefused : kRefused;
}

// Requests whose answer is the status byte alone.
int StatusOnlyRequest(const Credentials& credentials, const char* request) {
  int fd = -1;
  const int code = OpenRequest(credentials, request, fd);
  if (code < 0) return code;
  CloseConnection(fd);
  return kExchangeOk;
}

}  // namespace

int OpenRequest(const Credentials& credentials, const char* request, int& fd) {
  ClearExchangeTrouble();
  const int code = SetConnection(fd);
  if (code < 0) return code;
  return SendRequestAndReadStatus(fd, credentials, request);
}

int SendRequestAndReadStatus(int& fd, const Credentials& credentials, const char* request) {
  const std::string frame = EncodeRequestFrame(credentials.password, credentials.database, request);
  if (!WriteAll(fd, frame.data(), frame.size())) {
    CloseConnection(fd);
    return kWriteFailed;
  }
  unsigned char status = 0;
  const long got = ReadSome(fd, &status, 1);
  if (got <= 0) {
    CloseConnection(fd);
    return got < 0 ? kStatusReadFailed : kNoStatus;
  }
  const int code = StatusCode(status);
  if (code < 0) CloseConnection(fd);
  return code;
}

int CloseServer(const char* request) { return StatusOnlyRequest(CurrentCredentials(), request); }
int InsertDataDBcli(const char* request) { return StatusOnlyRequest(CurrentCredentials(), request); }
int RemoveDataDBcli(const char* request) { return StatusOnlyRequest(CurrentCredentials(), request); }
