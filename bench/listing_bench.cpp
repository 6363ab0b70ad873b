// Times the listings of a selection of generated records.
//
//   listing_bench COUNT tsv FILE     writes the records as tab-separated rows
//                                    (name, group, ratingNum, ratingDen, info;
//                                    \N for no info) for loading elsewhere
//   listing_bench COUNT print        print sorted by name to standard output
//   listing_bench COUNT text FILE    fileprint sorted by name, text
//   listing_bench COUNT html FILE    fileprint sorted by name, HTML page
//   listing_bench COUNT ints         integer formatting: zq_inttostr against
//                                    snprintf and an ostream
//   listing_bench COUNT serve ROUNDS serves the records as the answer to a
//                                    `select` on port 5555, ROUNDS times, as
//                                    a stand-in server that costs no time of
//                                    its own; says "serving" once it listens
//
// The records are the same for the same COUNT. Building the selection is
// not timed; the time of the listing call (sort included) goes to standard
// error as "listing_seconds=<s>".
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "datalist/datalist.h"
#include "protocol/record_stream.h"
#include "requanfunc/listing.h"
#include "slist/slist.h"
#include "strec/strec.h"
#include "tests/support/scripted_server.h"
#include "zqinttostr/zqinttostr.h"

namespace {

constexpr unsigned char kAllFields = 1 | 2 | 4 | 8;
constexpr unsigned char kByName = 1;

// A small deterministic generator, so that every run and every tool sees the
// same records.
class Generator {
 public:
  std::uint32_t Next() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>(state_ >> 33);
  }
  int Below(int bound) { return static_cast<int>(Next() % static_cast<std::uint32_t>(bound)); }

 private:
  std::uint64_t state_ = 20240611;
};

StRec MakeRecord(Generator& gen) {
  StRec rec;
  const int length = 6 + gen.Below(15);
  for (int i = 0; i < length; ++i) rec.name[i] = static_cast<char>('a' + gen.Below(26));
  rec.name[length] = '\0';
  rec.group = gen.Below(1000);
  rec.ratingNum = gen.Below(100);
  rec.ratingDen = 1 + gen.Below(99);
  if (gen.Below(3) != 0) {
    char info[32];
    std::snprintf(info, sizeof info, "note %d", gen.Below(100000));
    rec.SetInfo(info);
  }
  return rec;
}

void Build(int count, DataList& records, SList& view) {
  Generator gen;
  for (int i = 0; i < count; ++i) view.AddToTail(records.AddToTail(MakeRecord(gen)));
}

int WriteTsv(const DataList& records, const char* path) {
  std::FILE* file = std::fopen(path, "w");
  if (file == nullptr) return 1;
  for (const DataElm* node = records.head.next; node != &records.head; node = node->next) {
    const StRec& r = node->data;
    std::fprintf(file, "%s\t%d\t%d\t%d\t%s\n", r.name, r.group, r.ratingNum, r.ratingDen,
                 r.info != nullptr ? r.info : "\\N");
  }
  return std::fclose(file) == 0 ? 0 : 1;
}

// Ends after `rounds` answers, or when nobody asks for a minute.
int Serve(const DataList& records, int rounds) {
  std::string stream;
  for (const DataElm* node = records.head.next; node != &records.head; node = node->next) {
    AppendRecord(stream, node->data);
  }
  AppendStreamEnd(stream);
  std::vector<ScriptedAnswer> script(static_cast<std::size_t>(rounds));
  for (ScriptedAnswer& answer : script) answer.payload = stream;
  ScriptedServer server;
  server.Script(std::move(script));
  std::printf("serving\n");
  std::fflush(stdout);
  for (int waits = 0; waits < 30 && !server.WaitUntilClosed(static_cast<std::size_t>(rounds)); ++waits) {
  }
  return 0;
}

template <typename F>
double Seconds(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The three ways of writing integers, on the same values.
int CompareIntFormatting(int count) {
  Generator gen;
  std::string out;
  out.reserve(static_cast<std::size_t>(count) * 12);
  const double zq = Seconds([&] {
    char buf[12];
    Generator g = gen;
    for (int i = 0; i < count; ++i) out += zq_inttostr(static_cast<int>(g.Next()), buf);
  });
  const std::size_t zqSize = out.size();
  out.clear();
  const double printfTime = Seconds([&] {
    char buf[12];
    Generator g = gen;
    for (int i = 0; i < count; ++i) {
      std::snprintf(buf, sizeof buf, "%i", static_cast<int>(g.Next()));
      out += buf;
    }
  });
  std::ostringstream stream;
  const double streamTime = Seconds([&] {
    Generator g = gen;
    for (int i = 0; i < count; ++i) stream << static_cast<int>(g.Next());
  });
  if (out.size() != zqSize || stream.str().size() != zqSize) return 1;
  std::printf("ints=%d zq_inttostr=%.3fs snprintf=%.3fs ostream=%.3fs\n", count, zq, printfTime, streamTime);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: listing_bench COUNT tsv|print|text|html|ints [FILE]\n");
    return 2;
  }
  const int count = std::atoi(argv[1]);
  const std::string mode = argv[2];
  const char* path = argc > 3 ? argv[3] : nullptr;
  if (mode == "ints") return CompareIntFormatting(count);

  DataList records;
  SList view;
  Build(count, records, view);
  int result = 0;
  double seconds = 0;
  if (mode == "serve" && path != nullptr) {
    result = Serve(records, std::atoi(path));
  } else if (mode == "tsv" && path != nullptr) {
    result = WriteTsv(records, path);
  } else if (mode == "print") {
    seconds = Seconds([&] { result = SPrintS(view, kAllFields, kByName, std::cout, false); });
  } else if ((mode == "text" || mode == "html") && path != nullptr) {
    const unsigned char printType = mode == "html" ? 1 : 0;
    seconds = Seconds([&] { result = SPrintSF(path, printType, view, kAllFields, kByName); });
  } else {
    std::fprintf(stderr, "unknown mode or missing file\n");
    return 2;
  }
  std::fprintf(stderr, "listing_seconds=%.6f\n", seconds);
  view.Clean();
  return result == 0 ? 0 : 1;
}
