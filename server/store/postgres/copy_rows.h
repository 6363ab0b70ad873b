// The rows of a scan as the engine sends them in the binary copy format:
// (name, grp, rating_num, rating_den, info), read in place.
//
// The stream opens with a signature, a flags word and a header extension;
// each row is a field count (16 bits) and per field a length (32 bits,
// -1 for NULL) and its bytes; a field count of -1 ends the stream. All
// integers are in network order. The decoder is fed one message at a time
// and gives each row as a view into that message, so a row costs no copy
// before the answer's own. Anything else than that shape (another field
// count, a NULL or a short integer where a number belongs, a field running
// past its message) is a broken stream, never a row.
#ifndef RECDB_SERVER_STORE_POSTGRES_COPY_ROWS_H_
#define RECDB_SERVER_STORE_POSTGRES_COPY_ROWS_H_

#include <cstddef>
#include <cstdint>

#include "strec/strec_view.h"

class CopyRowDecoder {
 public:
  enum class Step {
    kRow,       // `row` holds the next row
    kNeedMore,  // this message is used up: feed the next one
    kEnd,       // the end mark came
    kBroken,
  };

  // The next message; its bytes must stay valid until it is used up.
  void Feed(const char* data, std::size_t size);
  // Once broken, always broken.
  Step Next(StRecView& row);

 private:
  Step NextRow(StRecView& row);
  bool TakeHeader();
  bool TakeInt16(int& value);
  bool TakeInt32(std::int64_t& value);
  bool TakeField(const char*& bytes, std::int64_t& length);

  const char* at_ = nullptr;
  const char* end_ = nullptr;
  bool headerTaken_ = false;
  bool ended_ = false;
  bool broken_ = false;
};

#endif  // RECDB_SERVER_STORE_POSTGRES_COPY_ROWS_H_
