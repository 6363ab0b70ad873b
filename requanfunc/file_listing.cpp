#include <cstdio>
#include <string>

#include "requanfunc/html_page.h"
#include "requanfunc/listing.h"
#include "requanfunc/listing_options.h"
#include "requanfunc/listing_text.h"
#include "requanfunc/sorted_listing.h"

namespace {

// Collects the listing and hands it to the file in large chunks; remembers
// whether any write failed.
class FileSink {
 public:
  explicit FileSink(std::FILE* file) : file_(file) { buffer_.reserve(kListingChunkSize + 4096); }

  std::string& buffer() { return buffer_; }

  void WriteIfFull() {
    if (buffer_.size() >= kListingChunkSize) Write();
  }

  // Writes what is left and closes the file; false when anything failed.
  bool Close() {
    Write();
    const bool closed = std::fclose(file_) == 0;
    return closed && !failed_;
  }

 private:
  void Write() {
    if (!failed_ && !buffer_.empty() && std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size()) {
      failed_ = true;
    }
    buffer_.clear();
  }

  std::FILE* file_;
  std::string buffer_;
  bool failed_ = false;
};

void WriteTextListing(FileSink& sink, SList& selection, unsigned char fieldMask, unsigned char sortMask) {
  const auto formatLine = [fieldMask](std::string& line, const StRec& rec) {
    AppendTextFields(line, rec, fieldMask);
    line += '\n';
  };
  SortAndList(selection, sortMask, formatLine, [&](const char* line, std::size_t size) {
    sink.buffer().append(line, size);
    sink.WriteIfFull();
  });
}

// The rows are kept as their cell texts only: a whole row is ten times as
// large.
void WriteHtmlListing(FileSink& sink, SList& selection, unsigned char fieldMask, unsigned char sortMask) {
  AppendHtmlPageStart(sink.buffer(), fieldMask);
  const auto formatCells = [fieldMask](std::string& cells, const StRec& rec) {
    AppendHtmlCells(cells, rec, fieldMask);
  };
  SortAndList(selection, sortMask, formatCells, [&](const char* cells, std::size_t size) {
    AppendHtmlRow(sink.buffer(), cells, size, fieldMask);
    sink.WriteIfFull();
  });
  AppendHtmlPageEnd(sink.buffer());
}

}  // namespace

int SPrintSF(const char* fileName, unsigned char printType, SList& selection, unsigned char fieldMask,
             unsigned char sortMask) {
  std::FILE* file = fileName != nullptr ? std::fopen(fileName, "w") : nullptr;
  if (file == nullptr) return kListingCannotOpen;
  FileSink sink(file);
  if (printType == kPrintText) {
    WriteTextListing(sink, selection, fieldMask, sortMask);
  } else if (printType == kPrintHtml) {
    WriteHtmlListing(sink, selection, fieldMask, sortMask);
  } else {
    SortByMask(selection, sortMask);
  }
  return sink.Close() ? kListingOk : kListingWriteFailed;
}
