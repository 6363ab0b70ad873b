#include "slist.h"

int SList::qsort(StRecOrdering) { return count == 0 ? -1 : 0; }
int SList::QuickSort(StRecOrdering, SLElm*, SLElm*) { return 0; }
