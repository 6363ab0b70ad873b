// Narrowing the current selection by a criteria pair, locally.
#ifndef RECDB_DBCLIENT_RESELECT_H_
#define RECDB_DBCLIENT_RESELECT_H_

#include "slist/slist.h"
#include "strec/strec.h"

// Removes from the view every entry whose record fails SChecking; the
// others keep their order. Records stay in their record list. Always 0.
int ReselectDBcli(SList& view, const StRec& low, const StRec& high);

#endif  // RECDB_DBCLIENT_RESELECT_H_
