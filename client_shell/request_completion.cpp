/*
 * Decides what Tab may offer for the word being typed, from the words already in front of it. The
 * text before the word is split at blanks. With no words yet, the served request words are
 * offered; otherwise the first word's request type chooses listing options, key= words or nothing.
 * MatchingWords then keeps the offered words that start with what has been typed.
 */
#include "client_shell/request_completion.h"

#include "requanfunc/request_vocabulary.h"

namespace {

using Words = std::vector<std::string>;

// The request words the client serves; the recognised but unserved ones
// are not offered.
Words ServedRequestWords() {
  Words words;
  for (const RequestWord& request : kRequestWords) {
    if (request.served) words.emplace_back(request.word);
  }
  return words;
}

const Words kFieldWords{"name", "group", "rating", "info"};

// Runs of blanks count as one separator, and leading or trailing blanks give no words. For
// example, " print  name " gives {"print", "name"}.
Words SplitAtBlanks(const std::string& text) {
  Words words;
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && text[at] == ' ') ++at;
    const std::size_t start = at;
    while (at < text.size() && text[at] != ' ') ++at;
    if (at > start) words.push_back(text.substr(start, at - start));
  }
  return words;
}

CompletionChoice Offer(Words words) {
  CompletionChoice choice;
  choice.words = std::move(words);
  return choice;
}

// The listing options: fields, optionally `sort` and keys, `end`; for a
// file listing then the file name and `HTML`.
CompletionChoice ListingOptions(const Words& words, bool intoFile) {
  bool sorting = false;
  for (std::size_t i = 1; i < words.size(); ++i) {
    if (words[i] == "end") {
      // A print listing ends at `end`; nothing is offered after it.
      if (!intoFile) return CompletionChoice();
      // The number of words after `end` picks the stage: none yet means a file name, one means
      // HTML, and more means nothing is left.
      const std::size_t afterEnd = words.size() - i - 1;
      if (afterEnd == 0) return CompletionChoice{CompletionChoice::Kind::kFileNames, {}};
      if (afterEnd == 1) return Offer({"HTML"});
      return CompletionChoice();
    }
    if (words[i] == "sort") sorting = true;
  }
  // `sort` is offered only until it has appeared, while the field words and `end` stay on offer
  // however often they are used.
  Words offer = kFieldWords;
  if (!sorting) offer.push_back("sort");
  offer.push_back("end");
  return Offer(offer);
}

}  // namespace

CompletionChoice ChooseCompletion(const std::string& before) {
  const Words words = SplitAtBlanks(before);
  if (words.empty()) return Offer(ServedRequestWords());
  switch (TypeOfRequestWord(words.front())) {
    case kRtPrint:
      return ListingOptions(words, false);
    case kRtFileprint:
      return ListingOptions(words, true);
    case kRtInsert:
      return Offer({"name=", "group=", "rating=", "info="});
    case kRtSelect:
    case kRtReselect:
      return Offer({"name=", "group=", "rating="});
    case kRtRemove:
      return Offer({"name="});
    default:
      return CompletionChoice();
  }
}

std::vector<std::string> MatchingWords(const CompletionChoice& choice, const std::string& prefix) {
  Words matching;
  for (const std::string& word : choice.words) {
    // Comparing the first prefix.size() characters checks only the start of the word; a word
    // shorter than the prefix never matches.
    if (word.compare(0, prefix.size(), prefix) == 0) matching.push_back(word);
  }
  return matching;
}
