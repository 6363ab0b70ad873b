// Sorting a selection view of 1,000,000 entries by each ordering, on random,
// sorted, reversed and all-equal input, beside std::sort of the same
// pointer array with a comparison taking references. Also the cost of an
// ordering that takes its records by value against its reference twin.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "datalist/datalist.h"
#include "slist/slist.h"
#include "strec/strec.h"

namespace {

// Every case sorts exactly this many entries, and SetItemsProcessed counts on it.
constexpr int kCount = 1000000;

// The records behind every case, built once: random ones and equal ones.
struct Records {
  DataList random;
  DataList equal;
};

void Fill(Records& records) {
  std::mt19937 generator(20240601);
  char text[32];
  for (int k = 0; k < kCount; ++k) {
    StRec rec;
    const int length = 6 + static_cast<int>(generator() % 7);
    for (int c = 0; c < length; ++c) rec.name[c] = static_cast<char>('a' + generator() % 26);
    rec.name[length] = '\0';
    rec.group = static_cast<int>(generator() % 1000);
    rec.ratingNum = static_cast<int>(generator() % 10000);
    // About one record in a hundred gets a zero denominator (the first draw decides), so the
    // rating ordering also meets zero denominators.
    rec.ratingDen = generator() % 100 == 0 ? 0 : 1 + static_cast<int>(generator() % 100);
    std::snprintf(text, sizeof text, "info of record %d", k);
    rec.SetInfo(text);
    records.random.AddToTail(std::move(rec));

    StRec same;
    // Every record in the equal list has the same name, group, rating and info, so any ordering
    // finds all pairs equal.
    std::snprintf(same.name, kNameSize, "same");
    same.group = 7;
    same.ratingNum = 1;
    same.ratingDen = 2;
    same.SetInfo("info of an equal record");
    records.equal.AddToTail(std::move(same));
  }
}

// The function-local statics build both lists on the first call only; every registered case then
// shares them, so the million records are generated once per process.
const Records& TheRecords() {
  static Records records;
  static const bool filled = (Fill(records), true);
  (void)filled;
  return records;
}

enum class Shape { kRandom, kSorted, kReversed, kAllEqual };

std::vector<DataElm*> InListOrder(const DataList& list) {
  std::vector<DataElm*> order;
  order.reserve(list.count);
  for (DataElm* node = list.head.next; node != &list.head; node = node->next) order.push_back(node);
  return order;
}

// The entries a case starts from, in the order of its shape.
std::vector<DataElm*> Input(StRecOrdering ordering, Shape shape) {
  const Records& records = TheRecords();
  if (shape == Shape::kAllEqual) return InListOrder(records.equal);
  std::vector<DataElm*> order = InListOrder(records.random);
  if (shape == Shape::kRandom) return order;
  // Sorted and reversed inputs are produced with the reference twin of the ordering under test, so
  // "sorted" means sorted by that very ordering; stable_sort keeps equal keys in list order,
  // making the input the same on every run.
  StRecRefOrdering twin = RefTwinOf(ordering);
  std::stable_sort(order.begin(), order.end(),
                   [twin](const DataElm* a, const DataElm* b) { return twin(a->data, b->data) < 0; });
  if (shape == Shape::kReversed) std::reverse(order.begin(), order.end());
  return order;
}

// Overwrites the elm pointers of the existing view nodes from head onward, so restoring the input
// allocates nothing. The view must hold at least order.size() nodes; qsort has to keep the node
// count for this to refill the whole view.
void Refill(SList& view, const std::vector<DataElm*>& order) {
  SLElm* node = view.head.next;
  for (DataElm* elm : order) {
    node->elm = elm;
    node = node->next;
  }
}

// qsort of the view; the view is put back into the input order, untimed,
// before every run.
void ViewSort(benchmark::State& state, StRecOrdering ordering, Shape shape) {
  const std::vector<DataElm*> order = Input(ordering, shape);
  SList view;
  for (DataElm* elm : order) view.AddToTail(elm);
  for (auto _ : state) {
    state.PauseTiming();
    Refill(view, order);
    state.ResumeTiming();
    // DoNotOptimize on the result keeps the sort from being discarded as unused.
    benchmark::DoNotOptimize(view.qsort(ordering));
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

// The comparison is a template argument, so each instantiation calls a fixed function that
// std::sort can inline; ordering only selects the input.
template <int (*Twin)(const StRec&, const StRec&)>
void StdSort(benchmark::State& state, StRecOrdering ordering, Shape shape) {
  const std::vector<DataElm*> order = Input(ordering, shape);
  std::vector<DataElm*> items;
  for (auto _ : state) {
    state.PauseTiming();
    // Copying the input back is excluded from the timing, like Refill in ViewSort.
    items = order;
    state.ResumeTiming();
    std::sort(items.begin(), items.end(),
              [](const DataElm* a, const DataElm* b) { return Twin(a->data, b->data) < 0; });
    benchmark::DoNotOptimize(items.data());
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

// Orderings the sort does not recognise: every comparison copies both
// records, info texts included, as the by-value contract asks.
int NameByValue(StRec lhs, StRec rhs) { return SRcmpNameRef(lhs, rhs); }
int GroupByValue(StRec lhs, StRec rhs) { return SRcmpGroupRef(lhs, rhs); }
int RatingByValue(StRec lhs, StRec rhs) { return SRcmpRatingRef(lhs, rhs); }

// One row per ordering: the ordering passed to qsort, its by-value variant, and the matching
// std::sort instantiation.
struct OrderingUnderTest {
  const char* name;
  StRecOrdering ordering;
  StRecOrdering byValue;
  void (*stdSort)(benchmark::State&, StRecOrdering, Shape);
};

const OrderingUnderTest kOrderings[] = {
    {"Name", &SRcmpName, &NameByValue, &StdSort<&SRcmpNameRef>},
    {"Group", &SRcmpGroup, &GroupByValue, &StdSort<&SRcmpGroupRef>},
    {"Rating", &SRcmpRating, &RatingByValue, &StdSort<&SRcmpRatingRef>},
};

const std::pair<const char*, Shape> kShapes[] = {{"random", Shape::kRandom},
                                                 {"sorted", Shape::kSorted},
                                                 {"reversed", Shape::kReversed},
                                                 {"all_equal", Shape::kAllEqual}};

// Registers 3 orderings × 4 shapes × 2 sorts = 24 cases named like "qsort/Name/random", then 3
// by-value cases on random input, each fixed at one iteration.
void RegisterAll() {
  for (const OrderingUnderTest& o : kOrderings) {
    for (const auto& shape : kShapes) {
      const std::string suffix = std::string(o.name) + "/" + shape.first;
      benchmark::RegisterBenchmark(("qsort/" + suffix).c_str(), ViewSort, o.ordering, shape.second)
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("std_sort/" + suffix).c_str(), o.stdSort, o.ordering, shape.second)
          ->Unit(benchmark::kMillisecond);
    }
  }
  for (const OrderingUnderTest& o : kOrderings) {
    benchmark::RegisterBenchmark((std::string("qsort_by_value/") + o.name + "/random").c_str(),
                                 ViewSort, o.byValue, Shape::kRandom)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  RegisterAll();
  benchmark::Initialize(&argc, argv);
  // Any argument left after Initialize has taken the benchmark flags ends the program with status
  // 1.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
