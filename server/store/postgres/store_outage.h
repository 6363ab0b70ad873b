// The log of one store's outages, shared by every session of the store.
//
// While the database cannot be reached (a failover, a restart), each
// request waits for it instead of failing at once. The log gets one line
// when the store is first found lost and one when it is back, with how
// long it took and how many requests waited, however many sessions saw
// the loss; a request whose wait ran out is counted, and the first such
// refusal of an outage is logged too. The caller passes the time, so the
// cases can be written as a table.
#ifndef RECDB_SERVER_STORE_POSTGRES_STORE_OUTAGE_H_
#define RECDB_SERVER_STORE_POSTGRES_STORE_OUTAGE_H_

#include <chrono>
#include <functional>
#include <mutex>
#include <string>

#include "server/log/server_log.h"

class StoreOutage {
 public:
  using Clock = std::chrono::steady_clock;
  using Sink = std::function<void(LogLevel, const std::string&)>;

  // `waitSeconds` only goes into the lines.
  StoreOutage(Sink sink, int waitSeconds) : sink_(std::move(sink)), waitSeconds_(waitSeconds) {}

  // A request starts waiting for the store, lost for `reason`.
  void Waiting(const std::string& reason, Clock::time_point now);
  // A request gave up: its wait ran out.
  void Refused(Clock::time_point now);
  // A session reached the store again, at `where`; false when no outage
  // was open (nothing logged).
  bool Back(const std::string& where, Clock::time_point now);

 private:
  Sink sink_;
  const int waitSeconds_;
  std::mutex lock_;
  bool lost_ = false;
  Clock::time_point since_;
  long waited_ = 0;
  long refused_ = 0;
};

#endif  // RECDB_SERVER_STORE_POSTGRES_STORE_OUTAGE_H_
