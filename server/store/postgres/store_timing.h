// How long the PostgreSQL store waits, for a lost database and for one
// call to it (set from --store-wait and --store-timeout).
#ifndef RECDB_SERVER_STORE_POSTGRES_STORE_TIMING_H_
#define RECDB_SERVER_STORE_POSTGRES_STORE_TIMING_H_

#include <chrono>

struct StoreTiming {
  // How long a request (and the start) waits for a lost store before it
  // is refused; zero refuses at once.
  std::chrono::milliseconds wait{15000};
  // The longest one call to the store may take before its connection is
  // given up: above the few seconds a commit stalls when the synchronous
  // standby is lost.
  std::chrono::milliseconds callTimeout{6000};
  // Between attempts to connect again.
  std::chrono::milliseconds retryEvery{250};
};

#endif  // RECDB_SERVER_STORE_POSTGRES_STORE_TIMING_H_
