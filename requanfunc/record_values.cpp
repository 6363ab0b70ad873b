#include "record_values.h"

int GetValue(char*, StRec& rec) {  // placeholder
  rec = StRec();
  return 0;
}
