#include "strec/schecking.h"

#include <cstring>
#include <string_view>

namespace {

// A name buffer as text, never reading past its 64 bytes.
std::string_view NameText(const char (&name)[kNameSize]) {
  const void* end = std::memchr(name, '\0', kNameSize);
  const std::size_t length =
      end == nullptr ? kNameSize : static_cast<std::size_t>(static_cast<const char*>(end) - name);
  return std::string_view(name, length);
}

// "*" splits the pattern into pieces: the first must open the name, each
// middle one is taken at its first occurrence left to right, and the last
// must close what remains.
bool MatchesPattern(std::string_view name, std::string_view pattern) {
  std::size_t star = pattern.find('*');
  if (star == std::string_view::npos) return name == pattern;

  const std::string_view first = pattern.substr(0, star);
  if (name.substr(0, first.size()) != first) return false;
  std::string_view rest = name.substr(first.size());

  std::size_t pieceStart = star + 1;
  for (star = pattern.find('*', pieceStart); star != std::string_view::npos;
       star = pattern.find('*', pieceStart)) {
    const std::string_view middle = pattern.substr(pieceStart, star - pieceStart);
    const std::size_t at = rest.find(middle);
    if (at == std::string_view::npos) return false;
    rest.remove_prefix(at + middle.size());
    pieceStart = star + 1;
  }

  const std::string_view last = pattern.substr(pieceStart);
  return rest.size() >= last.size() && rest.substr(rest.size() - last.size()) == last;
}

bool PassesName(const StRec& rec, const StRec& low) {
  if (low.name[0] == '\0') return true;
  return MatchesPattern(NameText(rec.name), NameText(low.name));
}

// A negative second component marks an open side; the closed side of a
// one-sided range still tests, and an open side's first component is
// never read.
bool PassesRating(const StRec& rec, const StRec& low, const StRec& high) {
  if (low.ratingDen >= 0 && SRcmpRatingRef(rec, low) == -1) return false;
  if (high.ratingDen >= 0 && SRcmpRatingRef(rec, high) == 1) return false;
  return true;
}

bool PassesGroup(const StRec& rec, const StRec& low, const StRec& high) {
  if (low.group < 0) return true;
  return SRcmpGroupRef(rec, low) != -1 && SRcmpGroupRef(rec, high) != 1;
}

}  // namespace

int SChecking(const StRec& rec, const StRec& low, const StRec& high) {
  if (!PassesName(rec, low)) return -1;
  if (!PassesRating(rec, low, high)) return -1;
  if (!PassesGroup(rec, low, high)) return -1;
  return 0;
}

bool CriteriaTakeEverything(const StRec& low, const StRec& high) {
  return low.name[0] == '\0' && low.group < 0 && low.ratingDen < 0 && high.ratingDen < 0;
}
