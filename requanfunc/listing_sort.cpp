#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <new>
#include <vector>

#include "listing.h"
#include "listing_options.h"
#include "sorted_listing.h"
#include "view_walk.h"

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

// Sorts the entries by name. A large view is first split by a stable
// counting pass on the first two name bytes into runs small enough to sort
// within the caches; a comparison sort of the whole would stream the
// entries through memory once per merge level.
void SortByName(std::vector<SortEntry>& entries) {
  constexpr std::size_t kSplitFrom = 1 << 16;
  constexpr std::size_t kBuckets = 1 << 16;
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
    if (ends[b] - start > 1) std::stable_sort(split.begin() + start, split.begin() + ends[b], NameLess);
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
  try {
    entries.reserve(static_cast<std::size_t>(view.count));
    order.resize(static_cast<std::size_t>(view.count));
  } catch (const std::bad_alloc&) {
    return false;
  }
  ForEachViewEntry(view, [&](const SLElm& entry) {
    const auto position = static_cast<std::uint32_t>(entries.size());
    entries.push_back(SortEntry{NamePrefix(entry.elm->data.name), entry.elm->data.group, position, entry.elm});
    if (visit) visit(entry.elm->data);
  });
  sort(entries);
  SLElm* node = view.head.next;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    node->elm = entries[i].elm;
    order[i] = entries[i].position;
    node = node->next;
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
