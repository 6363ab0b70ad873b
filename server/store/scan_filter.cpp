/*
 * Turns select criteria into a SQL WHERE text and the values to bind to it. FilterWriter numbers
 * each value as it is added, so a placeholder's number is the value's place in the list plus one.
 * BuildScanFilter always adds the database number first, then any name, rating and group
 * conditions, joined with AND. NextPrefix and LikePattern give the upper bound of the name range
 * and the byte-exact pattern.
 */
#include "server/store/scan_filter.h"

#include <cstring>

namespace {

class FilterWriter {
 public:
  explicit FilterWriter(const SqlDialect& dialect) : dialect_(dialect) {}

  // Adds a value and returns its placeholder.
  std::string Int(std::int32_t number) {
    filter_.values.push_back({ScanValue::Kind::kInt32, number, {}});
    return Placeholder();
  }
  std::string Name(std::string text) {
    filter_.values.push_back({ScanValue::Kind::kName, 0, std::move(text)});
    return Placeholder();
  }
  void And(const std::string& condition) {
    if (!filter_.where.empty()) filter_.where += " AND ";
    filter_.where += condition;
  }
  const char* wide() const { return dialect_.wide; }
  bool likeMatchesBytes() const { return dialect_.likeMatchesBytes; }
  ScanFilter Take() { return std::move(filter_); }

 private:
  // Called right after push_back, so the number is the new size: the first value gets 1, which
  // matches ScanFilter's index i + 1. A "?" dialect also gets the number, as ?1, ?2 and so on.
  std::string Placeholder() const { return dialect_.placeholder + std::to_string(filter_.values.size()); }

  const SqlDialect& dialect_;
  ScanFilter filter_;
};

// strnlen stops at kMaxNameLength, so a name that fills the field without a terminating zero still
// ends inside it.
std::string_view NameOf(const StRec& rec) { return std::string_view(rec.name, strnlen(rec.name, kMaxNameLength)); }

void AddName(const StRec& low, FilterWriter& out) {
  const std::string_view name = NameOf(low);
  if (name.empty()) return;
  const std::size_t star = name.find('*');
  if (star == std::string_view::npos) {
    out.And("name = " + out.Name(std::string(name)));
    return;
  }
  // For "ab*c" the prefix is "ab", which gives name >= 'ab' AND name < 'ac'. A leading "*" gives
  // no range at all.
  const std::string_view prefix = name.substr(0, star);
  if (!prefix.empty()) {
    out.And("name >= " + out.Name(std::string(prefix)));
    std::string next;
    if (NextPrefix(prefix, next)) out.And("name < " + out.Name(next));
  }
  // The LIKE carries the whole pattern, text after the first "*" included, but only where LIKE
  // compares bytes. Otherwise the range alone narrows the scan and the caller's matcher decides.
  if (out.likeMatchesBytes()) out.And("name LIKE " + out.Name(LikePattern(name)));
}

// A record's rating with its second component made positive, so that the
// cross products compare true quotients (1.-2 is -0.5), widened before the
// sign changes so the smallest int negates exactly.
std::string SignedNum(const std::string& wide) {
  return "(CASE WHEN rating_den < 0 THEN -rating_num" + wide + " ELSE rating_num" + wide + " END)";
}
std::string PositiveDen(const std::string& wide) { return "abs(rating_den" + wide + ")"; }

// A closed side (second component 0 or more) tests as SRcmpRating ranks:
// products of one side's first and the other's second component, and a
// rating with second component 0 below every rating that has a quotient.
void AddRating(const StRec& low, const StRec& high, FilterWriter& out) {
  const std::string wide = out.wide();
  // A low side whose second component is 0 or less adds nothing. For low 1.2 (num 1, den 2) and a
  // record 3.-4, the test is -3*2 >= 1*4, so -6 >= 4 fails and the record is left out; rating_den
  // <> 0 drops the ratings that rank below every quotient.
  if (low.ratingDen > 0) {
    const std::string den = out.Int(low.ratingDen);
    const std::string num = out.Int(low.ratingNum);
    out.And("rating_den <> 0 AND " + SignedNum(wide) + " * " + den + " >= " + num + wide + " * " + PositiveDen(wide));
  }
  // A high second component of 0 admits only the ratings without a quotient, since they rank
  // lowest. A negative one leaves the top open.
  if (high.ratingDen == 0) {
    out.And("rating_den = 0");
  } else if (high.ratingDen > 0) {
    const std::string den = out.Int(high.ratingDen);
    const std::string num = out.Int(high.ratingNum);
    out.And("(rating_den = 0 OR " + SignedNum(wide) + " * " + den + " <= " + num + wide + " * " + PositiveDen(wide) +
            ")");
  }
}

void AddGroup(const StRec& low, const StRec& high, FilterWriter& out) {
  // A negative low group leaves the group unbounded.
  if (low.group < 0) return;
  const std::string from = out.Int(low.group);
  out.And("grp BETWEEN " + from + " AND " + out.Int(high.group));
}

}  // namespace

ScanFilter BuildScanFilter(std::int32_t database, const ScanCriteria* criteria, const SqlDialect& dialect) {
  FilterWriter out(dialect);
  // Added first, so the database number is always value 0, which is placeholder 1.
  out.And("db = " + out.Int(database));
  if (criteria != nullptr) {
    AddName(criteria->low, out);
    AddRating(criteria->low, criteria->high, out);
    AddGroup(criteria->low, criteria->high, out);
  }
  return out.Take();
}

bool NextPrefix(std::string_view prefix, std::string& next) {
  next.assign(prefix);
  while (!next.empty() && static_cast<unsigned char>(next.back()) == 0xFF) next.pop_back();
  // An empty prefix, or one made only of 0xFF bytes, has no upper bound.
  if (next.empty()) return false;
  next.back() = static_cast<char>(static_cast<unsigned char>(next.back()) + 1);
  return true;
}

std::string LikePattern(std::string_view pattern) {
  std::string like;
  // Twice the length covers the worst case, in which every character is escaped.
  like.reserve(pattern.size() * 2);
  for (const char c : pattern) {
    if (c == '*') {
      like += '%';
      continue;
    }
    // "%" and "_" are LIKE wildcards and "\" is the escape, so each gets a "\" in front of it:
    // "a_b*" becomes "a\_b%".
    if (c == '%' || c == '_' || c == '\\') like += '\\';
    like += c;
  }
  return like;
}
