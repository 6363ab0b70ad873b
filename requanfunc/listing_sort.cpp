#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <new>
#include <utility>
#include <vector>

#include "requanfunc/listing.h"
#include "requanfunc/listing_options.h"
#include "requanfunc/sorted_listing.h"
#include "slist/view_walk.h"

namespace {

// One view entry as the name and group sorts see it: the first eight bytes
// of the name as a big-endian number (bytes after the terminating zero
// cleared), so that most comparisons never touch the record itself, which
// for a large selection is far away in memory.
struct SortEntry {
  std::uint64_t namePrefix;
  int group;
  std::uint32_t position;  // in the view before the sort
  DataElm* elm;
};

constexpr int kPrefixBytes = 8;

std::uint64_t NamePrefix(const char* name) {
  std::uint64_t prefix = 0;
  bool ended = false;
  for (int i = 0; i < kPrefixBytes; ++i) {
    ended = ended || name[i] == '\0';
    prefix = (prefix << 8) | (ended ? 0u : static_cast<unsigned char>(name[i]));
  }
  return prefix;
}

// strcmp order of the two names. Equal prefixes decide the tie only when
// their last byte is zero, that is when both names ended within them.
bool NameLess(const SortEntry& a, const SortEntry& b) {
  if (a.namePrefix != b.namePrefix) return a.namePrefix < b.namePrefix;
  if ((a.namePrefix & 0xFF) == 0) return false;
  return std::strncmp(a.elm->data.name + kPrefixBytes, b.elm->data.name + kPrefixBytes,
                      kNameSize - kPrefixBytes) < 0;
}

bool GroupLess(const SortEntry& a, const SortEntry& b) {
  if (a.group != b.group) return a.group < b.group;
  return NameLess(a, b);
}

// In a run ordered by prefix, orders each stretch of names that agree in all
// eight prefix bytes and go on by their whole names, keeping equal names in
// their order.
void OrderLongNamesOfEqualPrefix(SortEntry* run, std::size_t size) {
  for (std::size_t i = 0, j; i < size; i = j) {
    for (j = i + 1; j < size && run[j].namePrefix == run[i].namePrefix;) ++j;
    if (j - i > 1 && (run[i].namePrefix & 0xFF) != 0) std::stable_sort(run + i, run + j, NameLess);
  }
}

// Puts a run of entries whose names share their first two bytes in name
// order: a stable radix sort on the other six bytes of their prefixes, one
// byte per pass from the last, skipping bytes that are the same all through
// the run, then the longer names of equal prefix. `scratch` has room for the
// run.
void SortRunByPrefix(SortEntry* run, std::size_t size, SortEntry* scratch) {
  constexpr int kDigits = kPrefixBytes - 2;
  std::uint32_t counts[kDigits][256] = {};
  for (std::size_t i = 0; i < size; ++i) {
    for (int d = 0; d < kDigits; ++d) ++counts[d][(run[i].namePrefix >> (8 * d)) & 0xFF];
  }
  SortEntry* from = run;
  SortEntry* to = scratch;
  for (int d = 0; d < kDigits; ++d) {
    std::uint32_t* next = counts[d];  // becomes where each byte value goes next
    if (next[(from[0].namePrefix >> (8 * d)) & 0xFF] == size) continue;
    std::uint32_t sum = 0;
    for (int b = 0; b < 256; ++b) sum += std::exchange(next[b], sum);
    for (std::size_t i = 0; i < size; ++i) to[next[(from[i].namePrefix >> (8 * d)) & 0xFF]++] = from[i];
    std::swap(from, to);
  }
  if (from != run) std::copy(from, from + size, run);
  OrderLongNamesOfEqualPrefix(run, size);
}

// Sorts the entries by name. A large view is first split by a stable
// counting pass on the first two name bytes into runs that fit the caches;
// the larger runs are then radix sorted, so that the time grows in step
// with the count. A comparison sort of the whole would stream the entries
// through memory once per merge level.
void SortByName(std::vector<SortEntry>& entries) {
  constexpr std::size_t kSplitFrom = 1 << 16;
  constexpr std::size_t kBuckets = 1 << 16;
  constexpr std::size_t kRadixFrom = 64;
  const auto bucketOf = [](const SortEntry& e) { return static_cast<std::size_t>(e.namePrefix >> 48); };
  std::vector<SortEntry> split;
  std::vector<std::uint32_t> ends;
  if (entries.size() >= kSplitFrom) {
    try {
      split.resize(entries.size());
      ends.assign(kBuckets + 1, 0);
    } catch (const std::bad_alloc&) {
      split.clear();
    }
  }
  if (split.empty()) {
    std::stable_sort(entries.begin(), entries.end(), NameLess);
    return;
  }
  for (const SortEntry& e : entries) ++ends[bucketOf(e) + 1];
  for (std::size_t b = 1; b <= kBuckets; ++b) ends[b] += ends[b - 1];
  for (const SortEntry& e : entries) split[ends[bucketOf(e)]++] = e;  // ends[b]: end of bucket b now
  for (std::size_t b = 0, start = 0; b < kBuckets; start = ends[b], ++b) {
    const std::size_t size = ends[b] - start;
    if (size >= kRadixFrom) {
      SortRunByPrefix(split.data() + start, size, entries.data() + start);
    } else if (size > 1) {
      std::stable_sort(split.begin() + start, split.begin() + ends[b], NameLess);
    }
  }
  entries.swap(split);
}

// Sorts the view as its qsort does with SRcmpName or SRcmpGroup (stable,
// same order) on a compact copy of the keys, then puts the records back
// into the view's nodes in that order. `order` receives, for each entry of
// the sorted view, its position before the sort; `visit` sees each record
// as its keys are copied. False, nothing visited, when there is no memory
// for the copy.
template <typename Sort>
bool SortOnKeys(SList& view, Sort sort, std::vector<std::uint32_t>& order, const RecordVisitor& visit) {
  std::vector<SortEntry> entries;
  std::vector<SLElm*> nodes;  // the view's nodes in order
  try {
    entries.reserve(static_cast<std::size_t>(view.count));
    nodes.reserve(static_cast<std::size_t>(view.count));
    order.resize(static_cast<std::size_t>(view.count));
  } catch (const std::bad_alloc&) {
    return false;
  }
  ForEachViewEntry(view, [&](SLElm& entry) {
    const auto position = static_cast<std::uint32_t>(entries.size());
    entries.push_back(SortEntry{NamePrefix(entry.elm->data.name), entry.elm->data.group, position, entry.elm});
    nodes.push_back(&entry);
    if (visit) visit(entry.elm->data);
  });
  sort(entries);
  // Walking the ring again would wait on every node in turn; from the
  // array the nodes can be asked for ahead.
  constexpr std::size_t kAhead = 16;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i + kAhead < entries.size()) __builtin_prefetch(nodes[i + kAhead], 1);
    nodes[i]->elm = entries[i].elm;
    order[i] = entries[i].position;
  }
  return true;
}

}  // namespace

void SortByMask(SList& selection, unsigned char sortMask) {
  std::vector<std::uint32_t> order;
  SortByMask(selection, sortMask, order, nullptr);
}

bool SortByMask(SList& selection, unsigned char sortMask, std::vector<std::uint32_t>& order,
                const RecordVisitor& visit) {
  // One key only, by priority; the info bit orders nothing.
  if (selection.count < 2) return false;
  if (sortMask & kFieldName) {
    if (SortOnKeys(selection, SortByName, order, visit)) {
      return true;
    }
    selection.qsort(SRcmpName);
  } else if (sortMask & kFieldGroup) {
    const auto sortByGroup = [](std::vector<SortEntry>& entries) {
      std::stable_sort(entries.begin(), entries.end(), GroupLess);
    };
    if (SortOnKeys(selection, sortByGroup, order, visit)) {
      return true;
    }
    selection.qsort(SRcmpGroup);
  } else if (sortMask & kFieldRating) {
    selection.qsort(SRcmpRating);
  }
  return false;
}
