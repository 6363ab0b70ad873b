// The pieces of a listing entry, appended to a caller's output buffer.
//
// Shared by the console listing and the file listing, so that the text line
// of a record is built in one place. Integers are written by zq_inttostr:
// the listings spend most of their time here. Internal to requanfunc.
#ifndef RECDB_REQUANFUNC_LISTING_TEXT_H_
#define RECDB_REQUANFUNC_LISTING_TEXT_H_

#include <cstddef>
#include <string>

#include "strec/strec.h"

// Listings hand their buffer on to the output once it holds this much.
constexpr std::size_t kListingChunkSize = 1 << 16;

// Appends `value` in decimal.
void AppendInt(std::string& out, int value);

// Appends the chosen fields of `rec` as tab-separated text (name, group,
// rating, each followed by a tab; then the info text when the record has
// one), without the end of line. With `visibleControlBytes` the name and
// the info text show their control bytes in caret form (control_bytes.h).
void AppendTextFields(std::string& out, const StRec& rec, unsigned char fieldMask,
                      bool visibleControlBytes = false);

// Appends `text` with &, <, >, " written as HTML entities.
void AppendHtmlEscaped(std::string& out, const char* text);

#endif  // RECDB_REQUANFUNC_LISTING_TEXT_H_
