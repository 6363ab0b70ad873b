// Testing one record against a criteria pair (low bound, high bound).
//
// The pair comes from GetCrit: an empty low name means no name criterion,
// a name holding "*" is a pattern; a negative low group means no group
// criterion; a negative ratingDen marks an open side of the rating range
// (both open: no rating criterion, one open: only the closed side tests).
// The ranges are closed and compared by SRcmpGroup and SRcmpRating rules;
// no record is copied to test it.
#ifndef RECDB_STREC_SCHECKING_H_
#define RECDB_STREC_SCHECKING_H_

#include "strec/strec.h"

// 0 when `rec` meets every criterion of the pair, -1 when it fails one.
int SChecking(const StRec& rec, const StRec& low, const StRec& high);

// True when the pair has no criterion at all, so every record meets it.
bool CriteriaTakeEverything(const StRec& low, const StRec& high);

#endif  // RECDB_STREC_SCHECKING_H_
