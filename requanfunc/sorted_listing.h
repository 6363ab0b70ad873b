// Sorting a view for a listing and handing its entries on in sorted order.
//
// After a select the view lists the records in their memory order; once
// sorted, it jumps all over memory and a large listing waits on every record
// and its info text. When the sort works on a copy of the keys (name and
// group), each entry's piece of the listing is therefore formatted while the
// keys are copied, in the view's old order, which reads the records one
// after the other, into one buffer; the pieces are then handed on in the
// sorted order, one small contiguous piece per entry. Other sorts format in
// the sorted view's order. The view is left sorted in place either way.
// Internal to requanfunc.
#ifndef RECDB_REQUANFUNC_SORTED_LISTING_H_
#define RECDB_REQUANFUNC_SORTED_LISTING_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "requanfunc/listing_options.h"
#include "slist/slist.h"
#include "slist/view_walk.h"
#include "strec/strec.h"

using RecordVisitor = std::function<void(const StRec&)>;

// Like SortByMask; when the sort went through a copy of the keys it returns
// true, `visit` (if any) has seen every record in the view's order before
// the sort, and `order` holds, for each entry of the sorted view, its
// position before the sort. False, nothing visited, when the view was
// sorted (or left) otherwise.
bool SortByMask(SList& selection, unsigned char sortMask, std::vector<std::uint32_t>& order,
                const RecordVisitor& visit);

// Sorts the view by `sortMask`, then calls `emit(piece, size)` for each entry
// in the sorted order, where the piece is what `format(std::string& out,
// const StRec& rec)` appended for the entry's record.
template <typename Format, typename Emit>
void SortAndList(SList& view, unsigned char sortMask, Format&& format, Emit&& emit);

// ---------------------------------------------------------------------------

template <typename Format, typename Emit>
void SortAndList(SList& view, unsigned char sortMask, Format&& format, Emit&& emit) {
  std::string pieces;
  std::vector<std::size_t> starts;
  std::vector<std::uint32_t> order;
  bool formatted = false;
  RecordVisitor formatPiece;
  if (view.count >= 2 && (sortMask & (kFieldName | kFieldGroup))) {
    try {
      starts.reserve(static_cast<std::size_t>(view.count) + 1);
      formatted = true;
    } catch (const std::bad_alloc&) {
    }
    formatPiece = [&](const StRec& rec) {
      if (!formatted) return;
      try {
        // Growing by doubling would copy the pieces and fault in fresh pages
        // several times over; room that is reserved but never used costs
        // no pages.
        constexpr std::size_t kSample = 256;
        if (starts.size() == kSample) pieces.reserve(pieces.size() / kSample * starts.capacity() * 2);
        starts.push_back(pieces.size());
        format(pieces, rec);
      } catch (const std::bad_alloc&) {
        formatted = false;
        std::string().swap(pieces);
      }
    };
  }
  if (SortByMask(view, sortMask, order, formatPiece) && formatted) {
    starts.push_back(pieces.size());
    // The pieces lie scattered in sorted order: ask for them well ahead, and
    // for their starts further ahead still, so that neither wait.
    constexpr std::size_t kAhead = 32;
    const std::size_t count = order.size();
    for (std::size_t i = 0; i < count; ++i) {
      if (i + 2 * kAhead < count) __builtin_prefetch(&starts[order[i + 2 * kAhead]]);
      if (i + kAhead < count) __builtin_prefetch(pieces.data() + starts[order[i + kAhead]]);
      const std::uint32_t at = order[i];
      emit(pieces.data() + starts[at], starts[at + 1] - starts[at]);
    }
    return;
  }
  std::string piece;
  ForEachViewEntry(view, [&](const SLElm& entry) {
    piece.clear();
    format(piece, entry.elm->data);
    emit(piece.data(), piece.size());
  });
}

#endif  // RECDB_REQUANFUNC_SORTED_LISTING_H_
