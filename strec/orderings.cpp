#include <cstdint>
#include <cstring>

#include "strec/strec.h"

namespace {

// Names are compared as unsigned bytes; the bound keeps the comparison
// inside the two name buffers even for a record whose name lost its zero.
int CompareNames(const StRec& lhs, const StRec& rhs) {
  return std::strncmp(lhs.name, rhs.name, kNameSize);
}

// Equal keys: the names decide, as -2, 0 or 2.
int NameTieBreak(const StRec& lhs, const StRec& rhs) {
  const int byName = CompareNames(lhs, rhs);
  if (byName < 0) return -2;
  if (byName > 0) return 2;
  return 0;
}

}  // namespace

int SRcmpNameRef(const StRec& lhs, const StRec& rhs) { return CompareNames(lhs, rhs); }

int SRcmpGroupRef(const StRec& lhs, const StRec& rhs) {
  if (lhs.group > rhs.group) return 1;
  if (lhs.group < rhs.group) return -1;
  return NameTieBreak(lhs, rhs);
}

// Quotients by cross-multiplication in 64 bits, so no product overflows.
// A rating without quotient (second component 0) ranks below every rating
// with one; two ratings without quotient are equal by key.
int SRcmpRatingRef(const StRec& lhs, const StRec& rhs) {
  if (lhs.ratingDen != 0 && rhs.ratingDen != 0) {
    const std::int64_t left = std::int64_t{lhs.ratingNum} * rhs.ratingDen;
    const std::int64_t right = std::int64_t{rhs.ratingNum} * lhs.ratingDen;
    if (left > right) return 1;
    if (left < right) return -1;
    return NameTieBreak(lhs, rhs);
  }
  if (lhs.ratingDen == 0 && rhs.ratingDen != 0) return -1;
  if (lhs.ratingDen != 0 && rhs.ratingDen == 0) return 1;
  return NameTieBreak(lhs, rhs);
}

int SRcmpName(StRec lhs, StRec rhs) { return SRcmpNameRef(lhs, rhs); }
int SRcmpGroup(StRec lhs, StRec rhs) { return SRcmpGroupRef(lhs, rhs); }
int SRcmpRating(StRec lhs, StRec rhs) { return SRcmpRatingRef(lhs, rhs); }

StRecRefOrdering RefTwinOf(StRecOrdering ordering) {
  if (ordering == &SRcmpName) return &SRcmpNameRef;
  if (ordering == &SRcmpGroup) return &SRcmpGroupRef;
  if (ordering == &SRcmpRating) return &SRcmpRatingRef;
  return nullptr;
}
