#include "server/requests/select_stream.h"

#include <utility>

#include "protocol/record_stream.h"
#include "protocol/wire_format.h"
#include "strec/schecking.h"

namespace {

// Records per call into the cursor: small enough that one call never
// overshoots the buffer by much, large enough to make the calls cheap.
constexpr std::size_t kScanChunk = 256;

}  // namespace

SelectStream::SelectStream(const ScanCriteria& criteria, std::unique_ptr<RecordCursor> cursor)
    : criteria_(criteria),
      judge_(!CriteriaTakeEverything(criteria.low, criteria.high)),
      cursor_(std::move(cursor)) {}

// The matcher reads the name and the numbers, never the info text.
bool SelectStream::Passes(const StRecView& rec) {
  CopyFields(rec, judged_);
  return SChecking(judged_, criteria_.low, criteria_.high) == 0;
}

bool SelectStream::Fill(std::string& out, std::size_t target) {
  // The store may send more than the criteria allow, never less: the
  // matcher has the last word on every record, as in reselect.
  const auto visit = [&](const StRecView& rec) {
    if (judge_ && !Passes(rec)) return true;
    AppendRecord(out, rec);
    return out.size() < target;
  };
  while (out.size() < target) {
    const RecordCursor::Step step = cursor_->Next(kScanChunk, visit);
    if (step == RecordCursor::Step::kFailed) {
      AppendInt32(out, 1);
      return true;
    }
    if (step == RecordCursor::Step::kEnd) {
      AppendStreamEnd(out);
      return true;
    }
  }
  return false;
}
