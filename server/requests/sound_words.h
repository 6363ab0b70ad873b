// The checks a request's key=value words pass before anything reads them
// into fixed buffers.
//
// The word readers cut a name at 63 bytes, which would quietly turn a long
// name into another record's name; and a raw client can send bytes that no
// console line carries. Requests that fail these checks are refused whole,
// so nothing is cut and nothing unsafe is stored.
#ifndef RECDB_SERVER_REQUESTS_SOUND_WORDS_H_
#define RECDB_SERVER_REQUESTS_SOUND_WORDS_H_

#include <string_view>

// True when every name= word (up to "end") is at most 63 bytes long. With
// `patternsExempt`, a name holding "*" is a pattern and is not checked.
bool NamesFit(std::string_view words, bool patternsExempt);

// True when no name= or info= word (up to "end") holds a control byte
// (control_bytes.h).
bool TextsArePrintable(std::string_view words);

#endif  // RECDB_SERVER_REQUESTS_SOUND_WORDS_H_
