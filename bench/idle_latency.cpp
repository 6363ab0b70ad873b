// The latency of plain inserts while many idle connections are open:
// opens IDLE connections that never send a byte, then times INSERTS
// inserts one after another, each on a connection of its own, and prints
// the median, the 99th percentile and the maximum.
//
// usage: idle_latency IDLE INSERTS
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/loopback_request.h"
#include "protocol/request_frame.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: idle_latency IDLE INSERTS\n");
    return 2;
  }
  const int idle = std::atoi(argv[1]);
  const int inserts = std::atoi(argv[2]);
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);

  std::vector<int> idleFds;
  for (int i = 0; i < idle; ++i) {
    const int fd = ConnectToServer();
    if (fd < 0) {
      std::fprintf(stderr, "idle_latency: only %d idle connections could be opened\n", i);
      return 1;
    }
    idleFds.push_back(fd);
  }
  std::vector<double> ms;
  int failed = 0;
  for (int i = 0; i < inserts; ++i) {
    const std::string frame = EncodeRequestFrame("", 0, "insert name=lat" + std::to_string(i) + " group=1");
    const auto start = std::chrono::steady_clock::now();
    if (SendRequest(frame) != 0) ++failed;
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  for (int fd : idleFds) close(fd);
  std::sort(ms.begin(), ms.end());
  std::printf("%d idle connections: %d inserts, median %.2f ms, p99 %.2f ms, max %.2f ms, %d failed\n", idle,
              inserts, ms[ms.size() / 2], ms[ms.size() * 99 / 100], ms.back(), failed);
  return failed == 0 ? 0 : 1;
}
