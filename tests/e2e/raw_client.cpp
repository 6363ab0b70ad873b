#include "tests/e2e/raw_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "protocol/request_frame.h"
#include "protocol/wire_format.h"

namespace {

using Clock = std::chrono::steady_clock;

int RemainingMs(Clock::time_point end) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

int ConnectToServer(int receiveBuffer) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (receiveBuffer > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(5555);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

RawAnswer Exchange(const std::string& bytes, int timeoutMs, bool halfClose) {
  RawAnswer answer;
  const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  const int fd = ConnectToServer();
  if (fd < 0) return answer;
  answer.connected = true;
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    pollfd p{fd, POLLOUT, 0};
    if (poll(&p, 1, RemainingMs(end)) <= 0) break;
    const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno != EAGAIN && errno != EINTR) break;
    if (n > 0) sent += static_cast<std::size_t>(n);
  }
  if (halfClose) shutdown(fd, SHUT_WR);
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, RemainingMs(end));
    if (ready <= 0) break;
    char buffer[65536];
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n > 0) {
      answer.bytes.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    answer.closedByServer = true;  // an orderly end, or a reset
    break;
  }
  close(fd);
  return answer;
}

std::string ReadRest(int fd, int quietMs) {
  std::string rest;
  char buffer[65536];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, quietMs) <= 0) return rest;
    const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) return rest;
    rest.append(buffer, static_cast<std::size_t>(got));
  }
}

int Request(const std::string& text, std::int32_t database, const std::string& password, std::string* payload) {
  const RawAnswer answer = Exchange(EncodeRequestFrame(password, database, text));
  if (answer.bytes.empty()) return -1;
  if (payload != nullptr) *payload = answer.bytes.substr(1);
  return static_cast<unsigned char>(answer.bytes[0]);
}

bool ParseRecordStream(const std::string& bytes, std::vector<WireRecord>& records) {
  std::size_t at = 0;
  const auto readInt = [&](std::int32_t& value) {
    if (bytes.size() - at < 4) return false;
    value = DecodeInt32(reinterpret_cast<const unsigned char*>(bytes.data() + at));
    at += 4;
    return true;
  };
  const auto readText = [&](std::int32_t length, std::string& text) {
    if (bytes.size() - at < static_cast<std::size_t>(length)) return false;
    text.assign(bytes, at, static_cast<std::size_t>(length));
    at += static_cast<std::size_t>(length);
    return true;
  };
  for (;;) {
    std::int32_t nameLength = 0;
    if (!readInt(nameLength)) return false;
    if (nameLength < 0) return at == bytes.size();
    WireRecord rec;
    std::int32_t infoLength = 0;
    if (nameLength > 63 || !readText(nameLength, rec.name) || !readInt(rec.group) || !readInt(rec.ratingNum) ||
        !readInt(rec.ratingDen) || !readInt(infoLength)) {
      return false;
    }
    rec.hasInfo = infoLength >= 0;
    if (rec.hasInfo && !readText(infoLength, rec.info)) return false;
    records.push_back(std::move(rec));
  }
}

std::vector<std::string> SelectNames(const std::string& criteria, std::int32_t database, int& status,
                                     const std::string& password) {
  std::string payload;
  status = Request(criteria.empty() ? "select" : "select " + criteria, database, password, &payload);
  std::vector<std::string> names;
  if (status != 0) return names;
  std::vector<WireRecord> records;
  if (!ParseRecordStream(payload, records)) status = -2;
  for (const WireRecord& rec : records) names.push_back(rec.name);
  return names;
}
