// A PostgreSQL connection that breaks exactly where a test wants it to:
// a proxy on a Unix socket of its own, in front of the test cluster's.
//
// Clients connect to host=folder() port=5432; everything passes through
// until the proxy is armed. Armed, it acts on the next COMMIT a client
// sends, once: it either lets the COMMIT through, waits for the server's
// answer (the commit has happened) and then cuts the connection without
// handing the answer on, or cuts before the COMMIT reaches the server (the
// transaction dies with its backend). After a cut it may go on refusing
// every new connection, as a database that stays away would.
#ifndef RECDB_TESTS_SERVER_PG_CUT_PROXY_H_
#define RECDB_TESTS_SERVER_PG_CUT_PROXY_H_

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class PgCutProxy {
 public:
  enum class Cut {
    kNone,
    kAfterCommit,   // the server committed; its answer never arrives
    kBeforeCommit,  // the COMMIT never reaches the server
  };

  // `upstreamFolder`: the folder of the cluster's socket (its host=).
  explicit PgCutProxy(const std::string& upstreamFolder);
  ~PgCutProxy();
  PgCutProxy(const PgCutProxy&) = delete;
  PgCutProxy& operator=(const PgCutProxy&) = delete;

  bool listening() const { return listener_ >= 0; }
  const std::string& folder() const { return folder_; }
  // Acts on the next COMMIT; `refuseAfter` keeps every later connection out.
  void Arm(Cut cut, bool refuseAfter) {
    refuseAfter_ = refuseAfter;
    cut_ = cut;
  }
  // True once an armed cut has happened.
  bool cutDone() const { return cutDone_; }

 private:
  void Accept();
  void Pump(int client, int server);
  // Acts on one whole message from the client; false when the connection
  // is to be cut.
  bool Forward(const std::string& message, int client, int server);

  std::string upstream_;
  std::string folder_;
  int listener_ = -1;
  std::atomic<bool> stopping_{false};
  std::atomic<Cut> cut_{Cut::kNone};
  std::atomic<bool> refuseAfter_{false};
  std::atomic<bool> cutDone_{false};
  std::thread acceptor_;
  std::mutex lock_;
  std::vector<std::thread> pumps_;
};

#endif  // RECDB_TESTS_SERVER_PG_CUT_PROXY_H_
