#include <unistd.h>

#include <iostream>
#include <string>

#include "listing.h"
#include "listing_text.h"
#include "view_walk.h"

namespace {

void WriteOut(std::ostream& out, std::string& buffer) {
  out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
  buffer.clear();
}

}  // namespace

int SPrintS(SList& selection, unsigned char fieldMask, unsigned char sortMask, std::ostream& out,
            bool flushEachLine) {
  SortByMask(selection, sortMask);
  std::string buffer;
  buffer.reserve(kListingChunkSize + 1024);
  ForEachViewEntry(selection, [&](const SLElm& entry) {
    buffer += " > ";
    AppendTextFields(buffer, entry.elm->data, fieldMask);
    buffer += '\n';
    if (flushEachLine) {
      WriteOut(out, buffer);
      out.flush();
    } else if (buffer.size() >= kListingChunkSize) {
      WriteOut(out, buffer);
    }
  });
  WriteOut(out, buffer);
  out.flush();
  return 0;
}

int SPrintS(SList& selection, unsigned char fieldMask, unsigned char sortMask) {
  return SPrintS(selection, fieldMask, sortMask, std::cout, isatty(STDOUT_FILENO) == 1);
}
