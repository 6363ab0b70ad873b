#include <cstdio>
#include <string>

#include "html_page.h"
#include "listing.h"
#include "listing_options.h"
#include "listing_text.h"
#include "view_walk.h"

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

void WriteTextListing(FileSink& sink, const SList& selection, unsigned char fieldMask) {
  ForEachViewEntry(selection, [&](const SLElm& entry) {
    AppendTextFields(sink.buffer(), entry.elm->data, fieldMask);
    sink.buffer() += '\n';
    sink.WriteIfFull();
  });
}

void WriteHtmlListing(FileSink& sink, const SList& selection, unsigned char fieldMask) {
  AppendHtmlPageStart(sink.buffer(), fieldMask);
  ForEachViewEntry(selection, [&](const SLElm& entry) {
    AppendHtmlRow(sink.buffer(), entry.elm->data, fieldMask);
    sink.WriteIfFull();
  });
  AppendHtmlPageEnd(sink.buffer());
}

}  // namespace

int SPrintSF(const char* fileName, unsigned char printType, SList& selection, unsigned char fieldMask,
             unsigned char sortMask) {
  std::FILE* file = fileName != nullptr ? std::fopen(fileName, "w") : nullptr;
  if (file == nullptr) return kListingCannotOpen;
  SortByMask(selection, sortMask);
  FileSink sink(file);
  if (printType == kPrintText) {
    WriteTextListing(sink, selection, fieldMask);
  } else if (printType == kPrintHtml) {
    WriteHtmlListing(sink, selection, fieldMask);
  }
  return sink.Close() ? kListingOk : kListingWriteFailed;
}
