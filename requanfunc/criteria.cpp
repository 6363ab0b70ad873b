#include "requanfunc/criteria.h"

#include <string_view>

#include "requanfunc/key_value_words.h"

namespace {

constexpr int kNoGroup = -1;
constexpr int kOpenSide = -1;  // a ratingDen that leaves its side of the range open

// A pattern (a name with "*") bounds the low side only; an exact name both.
void ApplyName(std::string_view value, StRec& low, StRec& high) {
  CopyCut(value, low.name, kNameSize);
  if (std::string_view(low.name).find('*') == std::string_view::npos) {
    CopyCut(value, high.name, kNameSize);
  } else {
    high.name[0] = '\0';
  }
}

// "*" is any group only as the whole value; the first "-" always splits.
void ApplyGroup(std::string_view value, StRec& low, StRec& high) {
  if (value == "*") {
    low.group = high.group = kNoGroup;
    return;
  }
  const std::size_t dash = value.find('-');
  if (dash == std::string_view::npos) {
    low.group = high.group = ReadNumber(value);
  } else {
    low.group = ReadNumber(value.substr(0, dash));
    high.group = ReadNumber(value.substr(dash + 1));
  }
}

// One side of a rating range: "*" opens it, "A.B" closes it, anything else
// leaves it as it was.
void ApplyRatingSide(std::string_view side, StRec& bound) {
  if (side == "*") {
    bound.ratingDen = kOpenSide;
    return;
  }
  ReadRatingPair(side, bound.ratingNum, bound.ratingDen);
}

void ApplyRating(std::string_view value, StRec& low, StRec& high) {
  if (value == "*") {
    low.ratingDen = high.ratingDen = kOpenSide;
    return;
  }
  const std::size_t dash = value.find('-');
  if (dash != std::string_view::npos) {
    ApplyRatingSide(value.substr(0, dash), low);
    ApplyRatingSide(value.substr(dash + 1), high);
    return;
  }
  if (ReadRatingPair(value, low.ratingNum, low.ratingDen)) {
    high.ratingNum = low.ratingNum;
    high.ratingDen = low.ratingDen;
  }
}

void ResetBound(StRec& bound) {
  bound.name[0] = '\0';
  bound.group = kNoGroup;
  bound.ratingDen = kOpenSide;
}

}  // namespace

int GetCrit(char* text, StRec& low, StRec& high) {
  ResetBound(low);
  ResetBound(high);
  ForEachKeyValueWord(text, [&](std::string_view key, std::string_view value) {
    if (key == "name") {
      ApplyName(value, low, high);
    } else if (key == "group") {
      ApplyGroup(value, low, high);
    } else if (key == "rating") {
      ApplyRating(value, low, high);
    }
  });
  return 0;
}
