// Shared pieces of the server-exchange tests: a scripted server on the
// fixed port, fresh credentials for each test, and a count of the open
// descriptors of this process.
#ifndef RECDB_TESTS_SUPPORT_EXCHANGE_FIXTURE_H_
#define RECDB_TESTS_SUPPORT_EXCHANGE_FIXTURE_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "DBclient/session_credentials.h"
#include "protocol/wire_format.h"
#include "tests/support/open_descriptors.h"
#include "tests/support/scripted_server.h"

inline std::string Int32Bytes(std::int32_t value) {
  std::string out;
  AppendInt32(out, value);
  return out;
}

inline void SetCredentials(const char* password, int database) {
  std::memset(psswrdcli, 0, sizeof psswrdcli);
  std::strncpy(psswrdcli, password, sizeof psswrdcli - 1);
  CurDBcli = database;
}

// A test that talks to the scripted server.
class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetCredentials("", 0);
    server_ = std::make_unique<ScriptedServer>();
  }

  ScriptedServer& server() { return *server_; }

  std::unique_ptr<ScriptedServer> server_;
};

inline ScriptedAnswer Status(unsigned char status, std::string payload = "") {
  ScriptedAnswer answer;
  answer.status = status;
  answer.payload = std::move(payload);
  return answer;
}

#endif  // RECDB_TESTS_SUPPORT_EXCHANGE_FIXTURE_H_
