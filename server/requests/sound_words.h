// The checks a request's key=value words pass before anything reads them
// into fixed buffers.
//
// A raw client can send bytes that no console line carries. Requests that
// fail this check are refused whole, so nothing unsafe is stored; names
// longer than 63 bytes are refused by NamesFit (key_value_words.h).
#ifndef RECDB_SERVER_REQUESTS_SOUND_WORDS_H_
#define RECDB_SERVER_REQUESTS_SOUND_WORDS_H_

#include <string_view>

// True when no name= or info= word (up to "end") holds a control byte
// (control_bytes.h).
bool TextsArePrintable(std::string_view words);

#endif  // RECDB_SERVER_REQUESTS_SOUND_WORDS_H_
