#include "listing.h"

int SPrintSF(const char*, unsigned char, SList&, unsigned char, unsigned char) {  // placeholder
  return kListingCannotOpen;
}
