// The server's password rule.
//
// With no password configured every frame is accepted; otherwise only a
// frame that carries exactly that password. The comparison takes the same
// time wherever the first difference lies.
#ifndef RECDB_SERVER_PASSWORD_CHECK_H_
#define RECDB_SERVER_PASSWORD_CHECK_H_

#include <string>
#include <string_view>
#include <utility>

class PasswordCheck {
 public:
  PasswordCheck() = default;  // accepts every password
  explicit PasswordCheck(std::string required) : required_(std::move(required)), enabled_(true) {}

  bool Accepts(std::string_view given) const;

 private:
  std::string required_;
  bool enabled_ = false;
};

#endif  // RECDB_SERVER_PASSWORD_CHECK_H_
