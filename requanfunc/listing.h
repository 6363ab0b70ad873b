// Listing the current selection on the console or into a file.
//
// Both listings sort the view in place by one key (name before group
// before rating; no key: the order stays) and then write one entry per
// record with the chosen fields, always in the order name, group, rating,
// info.
#ifndef RECDB_REQUANFUNC_LISTING_H_
#define RECDB_REQUANFUNC_LISTING_H_

#include <ostream>

#include "slist/slist.h"

// Result codes of a file listing.
constexpr int kListingOk = 0;
constexpr int kListingCannotOpen = -2;
constexpr int kListingWriteFailed = -3;

// How the console listing writes its lines.
struct ConsoleStyle {
  bool flushEachLine = false;        // each line shows at once
  bool visibleControlBytes = false;  // names and info texts cannot act on a terminal
};

// Console listing into `out`. Always 0.
int SPrintS(SList& selection, unsigned char fieldMask, unsigned char sortMask,
            std::ostream& out, ConsoleStyle style);
// Straight onto a terminal (`outputIsTerminal`: both of the style) or, byte
// for byte, into a pipe or a file.
int SPrintS(SList& selection, unsigned char fieldMask, unsigned char sortMask,
            std::ostream& out, bool outputIsTerminal);
// Console listing on standard output, in the style its kind asks for.
int SPrintS(SList& selection, unsigned char fieldMask, unsigned char sortMask);

// File listing: print type 0 text, 1 HTML page. 0 when written and closed,
// -2 when the file cannot be opened (nothing sorted), -3 when a write or
// the close failed.
int SPrintSF(const char* fileName, unsigned char printType, SList& selection,
             unsigned char fieldMask, unsigned char sortMask);

// Sorts the view by the first key of the sort mask (name, group, rating).
void SortByMask(SList& selection, unsigned char sortMask);

#endif  // RECDB_REQUANFUNC_LISTING_H_
