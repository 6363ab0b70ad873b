#include "reselect.h"

int ReselectDBcli(SList&, const StRec&, const StRec&) { return 0; }  // placeholder
