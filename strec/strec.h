// The record of the database and its three orderings.
//
// A StRec owns its optional info text: `info` is null (no text) or points
// to a heap array of exactly strlen + 1 bytes that no other record shares.
// `name` is always zero-terminated within its 64 bytes.
//
// Copying a record copies its info text: the copy constructor, the copy
// assignment and SetInfo throw std::bad_alloc when there is no memory for
// it, and leave the target as it was. TrySetInfo is the same without the
// exception, for readers that report a failure as a result.
//
// The orderings take their records by value: the sort receives them as
// `StRecOrdering` pointers. Each has a twin that takes references and
// returns exactly the same values, for hot loops that must not copy
// records and their info texts.
#ifndef RECDB_STREC_STREC_H_
#define RECDB_STREC_STREC_H_

#include <cstddef>

constexpr int kNameSize = 64;        // 63 characters and the terminating zero
constexpr int kMaxNameLength = kNameSize - 1;

class StRec {
 public:
  StRec();
  StRec(const StRec& other);
  StRec(StRec&& other) noexcept;
  ~StRec();
  StRec& operator=(const StRec& other);
  StRec& operator=(StRec&& other) noexcept;

  // Replaces the info text by a copy of `text` (null: no info text);
  // throws std::bad_alloc.
  void SetInfo(const char* text);
  // Replaces the info text by a copy of the first `size` bytes of `text`,
  // cut at the first zero byte among them (null `text`: no info text).
  // False, with the record unchanged, when there is no memory for the copy.
  bool TrySetInfo(const char* text, std::size_t size) noexcept;

  char name[kNameSize];
  int group;
  int ratingNum;
  int ratingDen;
  char* info;
};

using StRecOrdering = int (*)(StRec, StRec);
using StRecRefOrdering = int (*)(const StRec&, const StRec&);

// strcmp of the names; only the sign is meaningful.
int SRcmpName(StRec lhs, StRec rhs);
// -1/1 when the groups differ, else the name tie-break -2/0/2.
int SRcmpGroup(StRec lhs, StRec rhs);
// Ratings by their true quotient, sign included (64-bit cross products of
// the components with the second made positive); a zero second
// component ranks below every rating with a quotient. Ties: -2/0/2.
int SRcmpRating(StRec lhs, StRec rhs);

int SRcmpNameRef(const StRec& lhs, const StRec& rhs);
int SRcmpGroupRef(const StRec& lhs, const StRec& rhs);
int SRcmpRatingRef(const StRec& lhs, const StRec& rhs);

// The reference twin of one of the three orderings above, or null for any
// other function.
StRecRefOrdering RefTwinOf(StRecOrdering ordering);

#endif  // RECDB_STREC_STREC_H_
