// Many clients at once against a running dbserver: each client thread
// sends its share of insert requests, one connection per request, and the
// program prints the requests answered per second.
//
// usage: server_load CLIENTS REQUESTS_PER_CLIENT

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/loopback_request.h"
#include "protocol/request_frame.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: server_load CLIENTS REQUESTS_PER_CLIENT\n");
    return 2;
  }
  const int clients = std::atoi(argv[1]);
  const int requests = std::atoi(argv[2]);
  std::atomic<long> answered{0};
  std::atomic<long> failed{0};
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      for (int i = 0; i < requests; ++i) {
        const std::string text = "insert name=c" + std::to_string(c) + "-" + std::to_string(i) + " group=1";
        (SendRequest(EncodeRequestFrame("", 0, text)) == 0 ? answered : failed)++;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%d clients: %ld requests in %.2f s, %.0f/s, %ld failed\n", clients, answered.load(), seconds,
              answered / seconds, failed.load());
  return failed == 0 ? 0 : 1;
}
