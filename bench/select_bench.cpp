// Whole-program timing of a large `select`: a scripted server in a child
// process streams N records of about 40 bytes each; this process receives
// them through SelectDBcli and reports records per second and its peak
// resident memory. The server lives in another process so that its copy
// of the stream does not count against the client's memory.
//
//   select_bench [records]   (default 1,000,000)
// Exit status 1 when a target is missed: at least 2 million records a
// second and a peak resident size under 250 MB, both for the first select.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "datalist.h"
#include "dbclient.h"
#include "record_stream.h"
#include "result_codes.h"
#include "scripted_server.h"
#include "slist.h"

namespace {

constexpr int kRuns = 5;
constexpr double kTargetRecordsPerSecond = 2e6;
constexpr double kTargetPeakMegabytes = 250;

// 4 + 10 name bytes + 12 + 4 + 10 info bytes = 40 bytes a record.
std::string MakeStream(long count) {
  std::string stream;
  stream.reserve(static_cast<std::size_t>(count) * 40 + 4);
  StRec rec;
  for (long i = 0; i < count; ++i) {
    std::snprintf(rec.name, sizeof rec.name, "rec%07ld", i);
    rec.group = static_cast<int>(i % 100);
    rec.ratingNum = static_cast<int>(i % 17);
    rec.ratingDen = 1 + static_cast<int>(i % 5);
    char info[16];
    std::snprintf(info, sizeof info, "info%06ld", i % 1000000);
    rec.SetInfo(info);
    AppendRecord(stream, rec);
  }
  AppendStreamEnd(stream);
  return stream;
}

// Tells the parent through `ready` once it listens (one byte), or closes
// the pipe without a word when the port cannot be had.
[[noreturn]] void ServeInChild(long count, pid_t parent, int ready) {
  std::vector<ScriptedAnswer> script(kRuns);
  for (ScriptedAnswer& answer : script) answer.payload = MakeStream(count);
  ScriptedServer server;  // throws, and so ends the child, when the port is taken
  server.Script(std::move(script));
  const char byte = 1;
  if (write(ready, &byte, 1) != 1) std::_Exit(1);
  close(ready);
  while (!server.WaitUntilClosed(kRuns) && getppid() == parent) {
  }
  std::_Exit(0);
}

double PeakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

}  // namespace

int main(int argc, char** argv) {
  const long count = argc > 1 ? std::atol(argv[1]) : 1000000;
  if (count <= 0) {
    std::fprintf(stderr, "usage: select_bench [records]\n");
    return 2;
  }
  const pid_t parent = getpid();
  int ready[2];
  if (pipe(ready) != 0) return 2;
  const pid_t server = fork();
  if (server < 0) return 2;
  if (server == 0) {
    close(ready[0]);
    ServeInChild(count, parent, ready[1]);
  }
  close(ready[1]);
  char byte = 0;
  if (read(ready[0], &byte, 1) != 1) {
    std::fprintf(stderr, "the scripted server could not listen on port 5555\n");
    waitpid(server, nullptr, 0);
    return 2;
  }
  close(ready[0]);

  DataList records;
  SList view;
  std::vector<double> seconds;
  double peakAfterFirst = 0;
  for (int run = 0; run < kRuns; ++run) {
    const auto start = std::chrono::steady_clock::now();
    const int code = SelectDBcli(records, view, "select name=*");
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (code != kExchangeOk || records.count != count || view.count != count) {
      std::fprintf(stderr, "select failed: code %d, %d records\n", code, records.count);
      kill(server, SIGTERM);
      waitpid(server, nullptr, 0);
      return 2;
    }
    seconds.push_back(took.count());
    if (run == 0) peakAfterFirst = PeakMegabytes();
  }
  waitpid(server, nullptr, 0);

  const double first = seconds.front();
  std::vector<double> replacing(seconds.begin() + 1, seconds.end());
  std::sort(replacing.begin(), replacing.end());
  const double replacingMedian = replacing[replacing.size() / 2];
  const double rate = static_cast<double>(count) / first;
  std::printf("select of %ld records (40 bytes each on the wire)\n", count);
  std::printf("  first select (no previous selection): %.3f s, %.2f million records/s (target >= %.1f)\n", first,
              rate / 1e6, kTargetRecordsPerSecond / 1e6);
  std::printf("  %d selects replacing one of the same size: median %.3f s, %.2f million records/s\n",
              kRuns - 1, replacingMedian, static_cast<double>(count) / replacingMedian / 1e6);
  std::printf("  peak resident memory after the first select: %.1f MB (target < %.0f)\n", peakAfterFirst,
              kTargetPeakMegabytes);
  std::printf("  peak resident memory after replacing it (both selections held at the swap): %.1f MB\n",
              PeakMegabytes());
  const bool met = rate >= kTargetRecordsPerSecond && peakAfterFirst < kTargetPeakMegabytes;
  std::printf("  targets %s\n", met ? "met" : "MISSED");
  return met ? 0 : 1;
}
