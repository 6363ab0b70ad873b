// What Tab may complete at a place in a request line being typed.
//
// Only the blank separates words, as in a request. The first word is a
// request word; after `print` and `fileprint` come the field words, `sort`
// and `end`, and after a `fileprint`'s `end` a file name and then `HTML`;
// after `insert`, `select`, `reselect` and `remove` the `key=` words they
// read. Kept apart from the line editor so the rules are plain to test.
#ifndef RECDB_CLIENT_SHELL_REQUEST_COMPLETION_H_
#define RECDB_CLIENT_SHELL_REQUEST_COMPLETION_H_

#include <string>
#include <vector>

struct CompletionChoice {
  enum class Kind {
    kWords,      // one of `words`
    kFileNames,  // a name of the file system
  };
  Kind kind = Kind::kWords;
  std::vector<std::string> words;  // empty: nothing to offer
};

// The choice for the word that starts after `before` (the text of the line
// in front of it; it ends with a blank unless the word is the first).
CompletionChoice ChooseCompletion(const std::string& before);

// The words of `choice` that begin with `prefix`, in the choice's order.
std::vector<std::string> MatchingWords(const CompletionChoice& choice, const std::string& prefix);

#endif  // RECDB_CLIENT_SHELL_REQUEST_COMPLETION_H_
