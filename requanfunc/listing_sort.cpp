#include "listing.h"
#include "listing_options.h"

void SortByMask(SList& selection, unsigned char sortMask) {
  // One key only, by priority; the info bit orders nothing.
  if (sortMask & kFieldName) {
    selection.qsort(SRcmpName);
  } else if (sortMask & kFieldGroup) {
    selection.qsort(SRcmpGroup);
  } else if (sortMask & kFieldRating) {
    selection.qsort(SRcmpRating);
  }
}
