#include "schecking.h"

int SChecking(const StRec&, const StRec&, const StRec&) { return 0; }
bool NameMatchesPattern(const char*, const char*) { return true; }
