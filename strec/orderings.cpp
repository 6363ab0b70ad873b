#include <cstring>

#include "strec.h"

int SRcmpNameRef(const StRec& lhs, const StRec& rhs) { return std::strcmp(lhs.name, rhs.name); }
int SRcmpGroupRef(const StRec&, const StRec&) { return 0; }
int SRcmpRatingRef(const StRec&, const StRec&) { return 0; }
int SRcmpName(StRec lhs, StRec rhs) { return SRcmpNameRef(lhs, rhs); }
int SRcmpGroup(StRec lhs, StRec rhs) { return SRcmpGroupRef(lhs, rhs); }
int SRcmpRating(StRec lhs, StRec rhs) { return SRcmpRatingRef(lhs, rhs); }
StRecRefOrdering RefTwinOf(StRecOrdering) { return nullptr; }
