// Normalising a request line and recognising its request word.
//
// The normalised line is what every later reader sees and exactly what a
// server request sends: leading blanks gone, each run of blanks one blank
// (a trailing run stays as one blank). Only the blank (code 32) separates
// words; a tab is an ordinary character.
#ifndef RECDB_REQUANFUNC_REQUEST_LINE_H_
#define RECDB_REQUANFUNC_REQUEST_LINE_H_

#include "requanfunc/request_vocabulary.h"

constexpr int kRequestLineSize = 256;  // 255 characters and the terminating zero

// Normalises `line` in place; 0 (every line can be normalised).
int NormalizeRequest(char* line);

// Sets `type` from the request word (request_vocabulary.h) and returns the rest of the line: the
// text after the first blank, or the line's terminating zero. The line is
// not changed. Never null for a valid line.
char* GetRT(char* line, int& type);

#endif  // RECDB_REQUANFUNC_REQUEST_LINE_H_
