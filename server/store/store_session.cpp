/*
 * Single inserts and removes run as batches of one through ApplyWrites; RefuseTaken marks a failed
 * batch's accepted ops as failed.
 */
#include "server/store/store_session.h"

#include <cstring>

namespace {

StoreResult ApplyOne(StoreSession& session, WriteOp op) {
  std::vector<WriteOp> ops;
  ops.push_back(std::move(op));
  std::vector<StoreResult> results;
  session.ApplyWrites(ops, results);
  // No result from the engine counts as a failure.
  return results.empty() ? StoreResult::kFailed : results.front();
}

}  // namespace

StoreResult StoreSession::Insert(std::int32_t database, const StRec& rec) {
  WriteOp op;
  op.kind = WriteOp::Kind::kInsert;
  op.database = database;
  op.record = rec;
  return ApplyOne(*this, std::move(op));
}

StoreResult StoreSession::Remove(std::int32_t database, const char* name) {
  WriteOp op;
  op.kind = WriteOp::Kind::kRemove;
  op.database = database;
  std::strncpy(op.record.name, name, kMaxNameLength);
  // strncpy writes no zero for a name of kMaxNameLength bytes or more, so one is set here.
  op.record.name[kMaxNameLength] = '\0';
  return ApplyOne(*this, std::move(op));
}

void RefuseTaken(std::vector<StoreResult>& results) {
  for (StoreResult& result : results) {
    // kDuplicate and kMissing stay, since those ops were refused for their own sake.
    if (result == StoreResult::kOk) result = StoreResult::kFailed;
  }
}
