// What Tab offers at each place of a request line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client_shell/request_completion.h"

namespace {

using Words = std::vector<std::string>;
using Kind = CompletionChoice::Kind;

struct Case {
  const char* before;  // the line in front of the word being completed
  const char* prefix;  // what of the word is typed
  Words expected;      // the matching words
};

TEST(RequestCompletion, OffersTheWordsTheRequestReadsThere) {
  for (const Case& c : {
           Case{"", "", {"select", "reselect", "print", "fileprint", "insert", "remove", "DBinfo", "login", "exit",
                         "closeserver"}},
           Case{"", "resel", {"reselect"}},
           Case{"", "DB", {"DBinfo"}},
           Case{"", "Resel", {}},
           Case{"print ", "", {"name", "group", "rating", "info", "sort", "end"}},
           Case{"print name ", "gr", {"group"}},
           Case{"print name sort ", "", {"name", "group", "rating", "info", "end"}},
           Case{"print name end ", "", {}},
           Case{"fileprint name end out.txt ", "", {"HTML"}},
           Case{"fileprint name end out.txt ", "h", {}},
           Case{"fileprint name end out.txt HTML ", "", {}},
           Case{"insert name=a ", "", {"name=", "group=", "rating=", "info="}},
           Case{"select ", "r", {"rating="}},
           Case{"reselect name=a* ", "", {"name=", "group=", "rating="}},
           Case{"remove ", "", {"name="}},
           Case{"login ", "", {}},
           Case{"12 ", "", {}},
       }) {
    const CompletionChoice choice = ChooseCompletion(c.before);
    EXPECT_EQ(choice.kind, Kind::kWords) << c.before;
    EXPECT_EQ(MatchingWords(choice, c.prefix), c.expected) << '"' << c.before << '"' << c.prefix;
  }
}

// The word after a file listing's `end` is a file name, wherever the
// blanks were typed; the `end` of a plain listing ends all completion.
TEST(RequestCompletion, OffersFileNamesOnlyWhereTheFileNameGoes) {
  for (const char* before : {"fileprint name end ", "fileprint  name sort group  end  ", "fileprint end "}) {
    EXPECT_EQ(ChooseCompletion(before).kind, Kind::kFileNames) << before;
  }
  for (const char* before : {"fileprint name ", "fileprint name sort end out.txt ", "print end ", "insert "}) {
    EXPECT_EQ(ChooseCompletion(before).kind, Kind::kWords) << before;
  }
}

}  // namespace
