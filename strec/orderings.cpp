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

namespace {

// A rating's quotient as a fraction with a positive second component, in
// 64 bits so that negating the smallest int stays exact.
struct Quotient {
  std::int64_t num;
  std::int64_t den;
};

Quotient PositiveDenominator(const StRec& rec) {
  if (rec.ratingDen < 0) return {-std::int64_t{rec.ratingNum}, -std::int64_t{rec.ratingDen}};
  return {rec.ratingNum, rec.ratingDen};
}

}  // namespace

// Quotients by cross-multiplication of the sign-corrected components: each
// product stays below 2^62, so none overflows, and 1.-2 ranks as -0.5.
// A rating without quotient (second component 0) ranks below every rating
// with one; two ratings without quotient are equal by key.
int SRcmpRatingRef(const StRec& lhs, const StRec& rhs) {
  if (lhs.ratingDen != 0 && rhs.ratingDen != 0) {
    const Quotient left = PositiveDenominator(lhs);
    const Quotient right = PositiveDenominator(rhs);
    const std::int64_t leftProduct = left.num * right.den;
    const std::int64_t rightProduct = right.num * left.den;
    if (leftProduct > rightProduct) return 1;
    if (leftProduct < rightProduct) return -1;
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
