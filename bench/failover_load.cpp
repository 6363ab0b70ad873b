// A steady insert load for bench/failover.sh: CLIENTS threads each insert
// unique names through dbserver, one connection per request, PACE_MS apart,
// until SIGTERM or SIGINT. Then one line per request on the standard
// output: name, status byte (-1: no answer), and the wall-clock times in
// milliseconds when it was sent and answered.
//
// usage: failover_load CLIENTS PACE_MS
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/loopback_request.h"
#include "protocol/request_frame.h"

namespace {

std::atomic<bool> stopping{false};

void Stop(int) { stopping = true; }

long long NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

struct Outcome {
  std::string name;
  int status;
  long long sentMs;
  long long answeredMs;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: failover_load CLIENTS PACE_MS\n");
    return 2;
  }
  const int clients = std::atoi(argv[1]);
  const int paceMs = std::atoi(argv[2]);
  signal(SIGTERM, Stop);
  signal(SIGINT, Stop);
  std::mutex lock;
  std::vector<Outcome> outcomes;
  std::vector<std::thread> threads;
  const std::string run = std::to_string(NowMs());
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      for (long i = 0; !stopping; ++i) {
        const std::string name = "r" + run + "c" + std::to_string(c) + "n" + std::to_string(i);
        const long long sent = NowMs();
        // Longer than any wait of the server's for its store.
        const int status = SendRequest(EncodeRequestFrame("", 0, "insert name=" + name + " group=1"), 60);
        const long long answered = NowMs();
        {
          std::lock_guard<std::mutex> hold(lock);
          outcomes.push_back({name, status, sent, answered});
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(paceMs));
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (const Outcome& outcome : outcomes) {
    std::printf("%s %d %lld %lld\n", outcome.name.c_str(), outcome.status, outcome.sentMs, outcome.answeredMs);
  }
  return 0;
}
