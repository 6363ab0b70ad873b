// The HTML page of a file listing: its opening with the table's header row,
// one data row per record, and its closing.
//
// The fixed texts are windows-1251 bytes (the page declares that character
// set); names and info texts are written byte for byte except that &, <, >
// and " become entities, so that stored text can never break the page.
// Internal to requanfunc.
#ifndef RECDB_REQUANFUNC_HTML_PAGE_H_
#define RECDB_REQUANFUNC_HTML_PAGE_H_

#include <cstddef>
#include <string>

#include "strec/strec.h"

// Everything up to and including the header row of the table.
void AppendHtmlPageStart(std::string& out, unsigned char fieldMask);
// The texts of the chosen cells of `rec`'s row, escaped, each followed by a
// zero byte; the info cell only when the record has an info text.
void AppendHtmlCells(std::string& out, const StRec& rec, unsigned char fieldMask);
// One table row from the `size` bytes of cell texts made by AppendHtmlCells
// with the same `fieldMask`.
void AppendHtmlRow(std::string& out, const char* cells, std::size_t size, unsigned char fieldMask);
// The end of the table, the footer and the end of the page.
void AppendHtmlPageEnd(std::string& out);

#endif  // RECDB_REQUANFUNC_HTML_PAGE_H_
