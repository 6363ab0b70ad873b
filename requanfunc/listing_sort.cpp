#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "listing.h"
#include "listing_options.h"
#include "view_walk.h"

namespace {

// One view entry as the name and group sorts see it: the first eight bytes
// of the name as a big-endian number (bytes after the terminating zero
// cleared), so that most comparisons never touch the record itself, which
// for a large selection is far away in memory.
struct SortEntry {
  std::uint64_t namePrefix;
  int group;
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

// Sorts the view as its qsort does with SRcmpName or SRcmpGroup (stable,
// same order) on a compact copy of the keys, then puts the records back
// into the view's nodes in that order. False when there is no memory for
// the copy.
template <typename Less>
bool SortOnKeys(SList& view, Less less) {
  std::vector<SortEntry> entries;
  try {
    entries.reserve(static_cast<std::size_t>(view.count));
  } catch (const std::bad_alloc&) {
    return false;
  }
  ForEachViewEntry(view, [&](const SLElm& entry) {
    entries.push_back(SortEntry{NamePrefix(entry.elm->data.name), entry.elm->data.group, entry.elm});
  });
  std::stable_sort(entries.begin(), entries.end(), less);
  SLElm* node = view.head.next;
  for (const SortEntry& entry : entries) {
    node->elm = entry.elm;
    node = node->next;
  }
  return true;
}

}  // namespace

void SortByMask(SList& selection, unsigned char sortMask) {
  // One key only, by priority; the info bit orders nothing.
  if (selection.count < 2) return;
  if (sortMask & kFieldName) {
    if (!SortOnKeys(selection, [](const SortEntry& a, const SortEntry& b) { return NameLess(a, b); })) {
      selection.qsort(SRcmpName);
    }
  } else if (sortMask & kFieldGroup) {
    if (!SortOnKeys(selection, [](const SortEntry& a, const SortEntry& b) { return GroupLess(a, b); })) {
      selection.qsort(SRcmpGroup);
    }
  } else if (sortMask & kFieldRating) {
    selection.qsort(SRcmpRating);
  }
}
