// The HTML page of a file listing: its opening with the table's header row,
// one data row per record, and its closing.
//
// The fixed texts are windows-1251 bytes (the page declares that character
// set); names and info texts are written byte for byte except that &, <, >
// and " become entities, so that stored text can never break the page.
// Internal to requanfunc.
#ifndef RECDB_REQUANFUNC_HTML_PAGE_H_
#define RECDB_REQUANFUNC_HTML_PAGE_H_

#include <string>

#include "strec.h"

// Everything up to and including the header row of the table.
void AppendHtmlPageStart(std::string& out, unsigned char fieldMask);
// One table row; the info cell only when the record has an info text.
void AppendHtmlRow(std::string& out, const StRec& rec, unsigned char fieldMask);
// The end of the table, the footer and the end of the page.
void AppendHtmlPageEnd(std::string& out);

#endif  // RECDB_REQUANFUNC_HTML_PAGE_H_
