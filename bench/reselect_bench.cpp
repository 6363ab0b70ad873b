// Narrowing a selection of 100,000 and 1,000,000 entries with a name
// pattern, a group range and a rating range at once. The view is rebuilt
// outside the timed part of each round; the reselection alone is timed.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <utility>

#include "DBclient/reselect.h"
#include "datalist/datalist.h"
#include "requanfunc/criteria.h"
#include "slist/slist.h"
#include "strec/strec.h"

namespace {

void FillRecords(DataList& records, int count) {
  std::mt19937 generator(4711);
  for (int k = 0; k < count; ++k) {
    StRec rec;
    const int length = 6 + static_cast<int>(generator() % 10);
    for (int c = 0; c < length; ++c) rec.name[c] = static_cast<char>('a' + generator() % 26);
    rec.name[length] = '\0';
    rec.group = static_cast<int>(generator() % 100);
    rec.ratingNum = static_cast<int>(generator() % 1000);
    rec.ratingDen = 1 + static_cast<int>(generator() % 100);
    if (generator() % 2 == 0) rec.SetInfo("some info text");
    records.AddToTail(std::move(rec));
  }
}

void BM_ReselectPatternGroupRating(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  DataList records;
  FillRecords(records, count);
  char criteria[] = "name=*a*e* group=10-80 rating=1.4-30.1 end";
  StRec low;
  StRec high;
  GetCrit(criteria, low, high);

  int kept = 0;
  for (auto _ : state) {
    state.PauseTiming();
    SList view;
    for (DataElm* node = records.head.next; node != &records.head; node = node->next) view.AddToTail(node);
    state.ResumeTiming();
    ReselectDBcli(view, low, high);
    kept = view.NumOfElements();
    state.PauseTiming();
    view.Clean();  // freeing the view nodes is not part of the reselection
    state.ResumeTiming();
  }
  state.counters["kept"] = kept;
  state.SetItemsProcessed(state.iterations() * count);
}

BENCHMARK(BM_ReselectPatternGroupRating)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
