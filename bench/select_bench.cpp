// Whole-program timing of a large `select`: a scripted server in a child
// process streams N records; this process receives them through
// SelectDBcli and reports records per second (by the clock and by its own
// processor time, which a busy machine disturbs less) and its peak resident
// memory. The server lives in another process so that its copy of the
// stream does not count against the client's memory.
//
//   select_bench [records] [40|21]   (default 1,000,000 records of 40 bytes)
// 40: records of about 40 bytes, selected five times; exit status 1 when a
// target of the first select is missed: at least 8 million records a second
// and a peak resident size of at most 140 MB.
// 21: the smallest records that carry a name (one byte, no info text),
// selected once; reports the resident memory per record.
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

#include "DBclient/dbclient.h"
#include "DBclient/result_codes.h"
#include "datalist/datalist.h"
#include "protocol/record_stream.h"
#include "slist/slist.h"
#include "tests/support/scripted_server.h"

namespace {

constexpr double kTargetRecordsPerSecond = 8e6;
constexpr double kTargetPeakMegabytes = 140;

// 4 + 1 name byte + 12 + 4 (no info) = 21 bytes a record.
std::string MakeSmallStream(long count) {
  std::string stream;
  stream.reserve(static_cast<std::size_t>(count) * 21 + 4);
  StRec rec;
  for (long i = 0; i < count; ++i) {
    rec.name[0] = static_cast<char>('a' + i % 26);
    rec.name[1] = '\0';
    rec.group = static_cast<int>(i % 100);
    rec.ratingNum = static_cast<int>(i % 17);
    rec.ratingDen = 1 + static_cast<int>(i % 5);
    AppendRecord(stream, rec);
  }
  AppendStreamEnd(stream);
  return stream;
}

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
[[noreturn]] void ServeInChild(const std::string& stream, int runs, pid_t parent, int ready) {
  std::vector<ScriptedAnswer> script(static_cast<std::size_t>(runs));
  for (ScriptedAnswer& answer : script) answer.payload = stream;
  ScriptedServer server;  // throws, and so ends the child, when the port is taken
  server.Script(std::move(script));
  const char byte = 1;
  if (write(ready, &byte, 1) != 1) std::_Exit(1);
  close(ready);
  while (!server.WaitUntilClosed(static_cast<std::size_t>(runs)) && getppid() == parent) {
  }
  std::_Exit(0);
}

double PeakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

double ProcessorSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace

int main(int argc, char** argv) {
  const long count = argc > 1 ? std::atol(argv[1]) : 1000000;
  const int recordBytes = argc > 2 ? std::atoi(argv[2]) : 40;
  if (count <= 0 || (recordBytes != 40 && recordBytes != 21)) {
    std::fprintf(stderr, "usage: select_bench [records] [40|21]\n");
    return 2;
  }
  const bool small = recordBytes == 21;
  const int runs = small ? 1 : 5;
  const pid_t parent = getpid();
  int ready[2];
  if (pipe(ready) != 0) return 2;
  const pid_t server = fork();
  if (server < 0) return 2;
  if (server == 0) {
    close(ready[0]);
    ServeInChild(small ? MakeSmallStream(count) : MakeStream(count), runs, parent, ready[1]);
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
  double processorFirst = 0;
  const double peakBefore = PeakMegabytes();
  for (int run = 0; run < runs; ++run) {
    const double processorStart = ProcessorSeconds();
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
    if (run == 0) {
      processorFirst = ProcessorSeconds() - processorStart;
      peakAfterFirst = PeakMegabytes();
    }
  }
  waitpid(server, nullptr, 0);

  const double first = seconds.front();
  const double rate = static_cast<double>(count) / first;
  const double processorRate = static_cast<double>(count) / processorFirst;
  std::printf("select of %ld records (%d bytes each on the wire)\n", count, recordBytes);
  std::printf("  first select (no previous selection): %.3f s, %.2f million records/s (target >= %.1f)\n", first,
              rate / 1e6, kTargetRecordsPerSecond / 1e6);
  std::printf("  the client's processor time for it: %.3f s, %.2f million records/s\n", processorFirst,
              processorRate / 1e6);
  std::printf("  peak resident memory after the first select: %.1f MB, %.0f bytes a record above the start\n",
              peakAfterFirst, (peakAfterFirst - peakBefore) * 1024 * 1024 / static_cast<double>(count));
  if (small) return 0;
  std::vector<double> replacing(seconds.begin() + 1, seconds.end());
  std::sort(replacing.begin(), replacing.end());
  const double replacingMedian = replacing[replacing.size() / 2];
  std::printf("  %d selects replacing one of the same size: median %.3f s, %.2f million records/s\n", runs - 1,
              replacingMedian, static_cast<double>(count) / replacingMedian / 1e6);
  std::printf("  peak resident memory after replacing it (both selections held at the swap): %.1f MB\n",
              PeakMegabytes());
  const bool met = rate >= kTargetRecordsPerSecond && peakAfterFirst <= kTargetPeakMegabytes;
  std::printf("  targets (first select: >= %.0f million records/s, <= %.0f MB) %s\n", kTargetRecordsPerSecond / 1e6,
              kTargetPeakMegabytes, met ? "met" : "MISSED");
  return met ? 0 : 1;
}
