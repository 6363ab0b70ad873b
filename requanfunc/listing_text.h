// The pieces of a listing entry, appended to a caller's output buffer.
//
// Shared by the console listing and the file listing, so that the text line
// of a record is built in one place. Integers are written by zq_inttostr:
// the listings spend most of their time here. Internal to requanfunc.
#ifndef RECDB_REQUANFUNC_LISTING_TEXT_H_
#define RECDB_REQUANFUNC_LISTING_TEXT_H_

#include <cstddef>
#include <string>

#include "slist.h"
#include "strec.h"

// Listings hand their buffer on to the output once it holds this much.
constexpr std::size_t kListingChunkSize = 1 << 16;

// Appends `value` in decimal.
void AppendInt(std::string& out, int value);

// Appends the chosen fields of `rec` as tab-separated text (name, group,
// rating, each followed by a tab; then the info text when the record has
// one), without the end of line.
void AppendTextFields(std::string& out, const StRec& rec, unsigned char fieldMask);

// Appends `text` with &, <, >, " written as HTML entities.
void AppendHtmlEscaped(std::string& out, const char* text);

// Calls `onRecord(rec)` for the record of each entry of the view, from
// head.next along `next`. After a sort the records lie scattered in memory,
// so the walk asks for the records (and then their info texts) of entries a
// few steps ahead before it needs them.
template <typename OnRecord>
void ForEachListedRecord(const SList& view, OnRecord&& onRecord);

// ---------------------------------------------------------------------------

template <typename OnRecord>
void ForEachListedRecord(const SList& view, OnRecord&& onRecord) {
  constexpr int kRecordsAhead = 16;
  constexpr int kInfosAhead = 8;
  const SLElm* const end = &view.head;
  const SLElm* recordAhead = view.head.next;
  const SLElm* infoAhead = view.head.next;
  for (int i = 0; i < kRecordsAhead && recordAhead != end; ++i, recordAhead = recordAhead->next) {
    __builtin_prefetch(&recordAhead->elm->data);
  }
  for (int i = 0; i < kInfosAhead && infoAhead != end; ++i, infoAhead = infoAhead->next) {
    __builtin_prefetch(infoAhead->elm->data.info);
  }
  for (const SLElm* node = view.head.next; node != end; node = node->next) {
    if (recordAhead != end) {
      __builtin_prefetch(&recordAhead->elm->data);
      recordAhead = recordAhead->next;
    }
    if (infoAhead != end) {
      __builtin_prefetch(infoAhead->elm->data.info);
      infoAhead = infoAhead->next;
    }
    onRecord(static_cast<const StRec&>(node->elm->data));
  }
}

#endif  // RECDB_REQUANFUNC_LISTING_TEXT_H_
