#include <iostream>

#include "listing.h"

// Placeholder bodies; the listings arrive with the listing work.
void SortByMask(SList&, unsigned char) {}
int SPrintS(SList&, unsigned char, unsigned char, std::ostream&, bool) { return 0; }
int SPrintS(SList& selection, unsigned char fieldMask, unsigned char sortMask) {
  return SPrintS(selection, fieldMask, sortMask, std::cout, false);
}
