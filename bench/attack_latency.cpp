// One attack on the server's resources, with a normal client inserting
// every 50 ms beside it: prints the normal client's insert latency
// (median and maximum) over the attack, and what the attack got.
//
// usage: attack_latency ATTACK SECONDS [COUNT]
//   quiet                no attack: the normal client alone
//   unread-selects N     N whole-database selects whose readers take nothing
//   overlapping-readers  a new slow reader (about 1 MB/s) every 4 s, and 4
//                        clients inserting as fast as they can
//   guessers N           N connections at a time guessing the password
//                        (the server must require one)
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/loopback_request.h"
#include "protocol/request_frame.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kSmallBuffer = 4096;

bool SendAll(int fd, const std::string& bytes) {
  return send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

struct Stop {
  std::atomic<bool> now{false};
};

void UnreadSelects(int count, const Stop& stop) {
  std::vector<int> fds;
  const std::string frame = EncodeRequestFrame("", 0, "select");
  for (int i = 0; i < count && !stop.now; ++i) {
    const int fd = ConnectToServer(10, kSmallBuffer);
    if (fd < 0) break;
    SendAll(fd, frame);
    fds.push_back(fd);
  }
  while (!stop.now) std::this_thread::sleep_for(milliseconds(50));
  for (int fd : fds) close(fd);
}

// Reads a whole select at about 1 MB/s, until its end or the stop.
void SlowReader(const Stop& stop) {
  const int fd = ConnectToServer(10, kSmallBuffer);
  if (fd < 0) return;
  SendAll(fd, EncodeRequestFrame("", 0, "select"));
  char buffer[16384];
  while (!stop.now) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) > 0 && recv(fd, buffer, sizeof buffer, 0) <= 0) break;
    std::this_thread::sleep_for(milliseconds(16));
  }
  close(fd);
}

void OverlappingReaders(const Stop& stop) {
  std::vector<std::thread> threads;
  for (int w = 0; w < 4; ++w) {
    threads.emplace_back([&stop, w] {
      for (long i = 0; !stop.now; ++i) {
        SendRequest(EncodeRequestFrame("", 0, "insert name=flood" + std::to_string(w) + "x" + std::to_string(i) +
                                                 " info=" + std::string(200, 'f')));
      }
    });
  }
  while (!stop.now) {
    threads.emplace_back([&stop] { SlowReader(stop); });
    for (int i = 0; i < 40 && !stop.now; ++i) std::this_thread::sleep_for(milliseconds(100));
  }
  for (auto& thread : threads) thread.join();
}

// Guesses at a time, each on a connection of its own, a new one as soon
// as one is answered or dropped; prints the refusals a second.
void Guessers(int count, const Stop& stop, long& refusals) {
  std::vector<std::thread> threads;
  std::atomic<long> refused{0};
  for (int g = 0; g < count; ++g) {
    threads.emplace_back([&stop, &refused, g] {
      for (long i = 0; !stop.now; ++i) {
        if (SendRequest(EncodeRequestFrame("guess" + std::to_string(g) + "-" + std::to_string(i), 0, "DBinfo")) ==
            'p') {
          ++refused;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  refusals = refused;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: attack_latency quiet|unread-selects|overlapping-readers|guessers SECONDS [COUNT]\n");
    return 2;
  }
  const std::string attack = argv[1];
  const int seconds = std::atoi(argv[2]);
  const int count = argc > 3 ? std::atoi(argv[3]) : 300;
  const char* password = std::getenv("BENCH_PASSWORD");
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);

  Stop stop;
  long refusals = 0;
  std::thread attacker([&] {
    if (attack == "unread-selects") UnreadSelects(count, stop);
    if (attack == "overlapping-readers") OverlappingReaders(stop);
    if (attack == "guessers") Guessers(count, stop, refusals);
  });
  std::vector<double> ms;
  int failed = 0;
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  for (int i = 0; Clock::now() < end; ++i) {
    const std::string frame =
        EncodeRequestFrame(password != nullptr ? password : "", 0,
                           "insert name=normal-" + attack + "-" + std::to_string(getpid()) + "-" + std::to_string(i));
    const auto start = Clock::now();
    if (SendRequest(frame) != 0) ++failed;
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    std::this_thread::sleep_until(start + milliseconds(50));
  }
  stop.now = true;
  attacker.join();
  std::sort(ms.begin(), ms.end());
  std::printf("%s: %zu inserts, median %.2f ms, max %.2f ms, %d failed", attack.c_str(), ms.size(),
              ms.empty() ? 0.0 : ms[ms.size() / 2], ms.empty() ? 0.0 : ms.back(), failed);
  if (attack == "guessers") std::printf(", %.1f refusals/s", static_cast<double>(refusals) / seconds);
  std::printf("\n");
  return 0;
}
