#include "criteria.h"

int GetCrit(char*, StRec& low, StRec& high) {  // placeholder
  low.name[0] = high.name[0] = '\0';
  low.group = high.group = -1;
  low.ratingDen = high.ratingDen = -1;
  return 0;
}
