// The request words, in one table: the word a request line starts with,
// its type code, and whether the client serves it. Request recognition
// (request_line.h), the server's door and the client's completion all read
// them from here.
#ifndef RECDB_REQUANFUNC_REQUEST_VOCABULARY_H_
#define RECDB_REQUANFUNC_REQUEST_VOCABULARY_H_

#include <string_view>

// Request type codes, one per request word; 0 is any other word.
enum RequestType : int {
  kRtOther = 0,
  kRtDBload = 1,
  kRtDBstore = 2,
  kRtInsert = 3,
  kRtRemove = 4,
  kRtSelect = 5,
  kRtReselect = 6,
  kRtPrint = 7,
  kRtFileprint = 8,
  kRtExit = 9,
  kRtOpenserver = 10,
  kRtCloseserver = 11,
  kRtLogin = 12,
  kRtDBinfo = 13,
};

struct RequestWord {
  RequestType type;
  std::string_view word;  // compared byte for byte: case counts
  bool served;            // false: recognised, but the client refuses it
};

// Every request word once; the served ones first, in the order the client
// offers them.
inline constexpr RequestWord kRequestWords[] = {
    {kRtSelect, "select", true},       {kRtReselect, "reselect", true},   {kRtPrint, "print", true},
    {kRtFileprint, "fileprint", true}, {kRtInsert, "insert", true},       {kRtRemove, "remove", true},
    {kRtDBinfo, "DBinfo", true},       {kRtLogin, "login", true},         {kRtExit, "exit", true},
    {kRtCloseserver, "closeserver", true}, {kRtDBload, "DBload", false},  {kRtDBstore, "DBstore", false},
    {kRtOpenserver, "openserver", false},
};

// The type of `word` (a whole word, no blank); kRtOther for any other.
constexpr RequestType TypeOfRequestWord(std::string_view word) {
  for (const RequestWord& known : kRequestWords) {
    if (known.word == word) return known.type;
  }
  return kRtOther;
}

#endif  // RECDB_REQUANFUNC_REQUEST_VOCABULARY_H_
