/*
 * Prints a sorted selection to a stream, one " > "-prefixed line per record, gathering lines in a
 * buffer written out each time it reaches kListingChunkSize, or after every line when the style
 * asks for flushing. The two shorter overloads derive the style from whether the output is a
 * terminal.
 */
#include <unistd.h>

#include <iostream>
#include <string>

#include "requanfunc/listing.h"
#include "requanfunc/listing_text.h"
#include "requanfunc/sorted_listing.h"

namespace {

void WriteOut(std::ostream& out, std::string& buffer) {
  out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
  buffer.clear();
}

}  // namespace

int SPrintS(SList& selection, unsigned char fieldMask, unsigned char sortMask, std::ostream& out,
            ConsoleStyle style) {
  std::string buffer;
  buffer.reserve(kListingChunkSize + 1024);
  const bool visible = style.visibleControlBytes;
  const auto formatLine = [fieldMask, visible](std::string& line, const StRec& rec) {
    line += " > ";
    AppendTextFields(line, rec, fieldMask, visible);
    line += '\n';
  };
  SortAndList(selection, sortMask, formatLine, [&](const char* line, std::size_t size) {
    buffer.append(line, size);
    if (style.flushEachLine) {
      WriteOut(out, buffer);
      out.flush();
    } else if (buffer.size() >= kListingChunkSize) {
      WriteOut(out, buffer);
    }
  });
  // Writes the last partial chunk, which the line callback leaves below kListingChunkSize.
  WriteOut(out, buffer);
  out.flush();
  return 0;
}

int SPrintS(SList& selection, unsigned char fieldMask, unsigned char sortMask, std::ostream& out,
            bool outputIsTerminal) {
  // Both style flags follow outputIsTerminal, so a terminal gets visible control bytes and
  // line-by-line flushing, a file or pipe neither.
  return SPrintS(selection, fieldMask, sortMask, out, ConsoleStyle{outputIsTerminal, outputIsTerminal});
}

int SPrintS(SList& selection, unsigned char fieldMask, unsigned char sortMask) {
  return SPrintS(selection, fieldMask, sortMask, std::cout, isatty(STDOUT_FILENO) == 1);
}
