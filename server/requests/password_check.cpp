/*
 * Accepts folds each given byte's difference into one value with no early exit; a length mismatch
 * alone already refuses.
 */
#include "server/requests/password_check.h"

bool PasswordCheck::Accepts(std::string_view given) const {
  if (!enabled_) return true;
  unsigned difference = given.size() == required_.size() ? 0 : 1;
  const std::string_view required(required_);
  for (std::size_t i = 0; i < given.size(); ++i) {
    const char expected = i < required.size() ? required[i] : '\0';
    difference |= static_cast<unsigned char>(given[i] ^ expected);
  }
  return difference == 0;
}
