// Reading the options of `print` and `fileprint`.
//
// `fields... [sort fields...] end filename [HTML]`. Each reader starts where
// the previous one stopped and returns a pointer into the same line; none
// changes the line.
#ifndef RECDB_REQUANFUNC_LISTING_OPTIONS_H_
#define RECDB_REQUANFUNC_LISTING_OPTIONS_H_

#include <cstddef>

// Bits of the field mask and of the sort mask.
constexpr unsigned char kFieldName = 1;
constexpr unsigned char kFieldGroup = 2;
constexpr unsigned char kFieldRating = 4;
constexpr unsigned char kFieldInfo = 8;

// Print types of a file listing.
constexpr unsigned char kPrintText = 0;
constexpr unsigned char kPrintHtml = 1;

constexpr std::size_t kFileNameSize = 128;  // 127 characters and the zero

// Ors the chosen bits into the masks; returns the text after "end " or the
// line's terminating zero.
char* GetFields(char* text, unsigned char& fieldMask, unsigned char& sortMask);

// Copies the first word into `fileName` (capacity `capacity`, zero
// included) and returns the text after it; null when the word does not fit,
// and then the buffer holds the empty name.
char* GetFileName(char* text, char* fileName, std::size_t capacity);
// The same with the loop's 128-byte buffer.
char* GetFileName(char* text, char* fileName);

// 1 for the word "HTML", 0 for any other; returns the text after the word.
char* GetPrintType(char* text, unsigned char& printType);

#endif  // RECDB_REQUANFUNC_LISTING_OPTIONS_H_
