#include "server/store/postgres/pg_connection.h"

#include <cctype>
#include <string_view>

namespace {

// libpq's messages run over several lines and indent with tabs.
std::string OneLine(const std::string& text) {
  std::string line;
  bool blank = false;
  for (const char c : text) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      blank = !line.empty();
      continue;
    }
    if (blank) line += ' ';
    blank = false;
    line += c;
  }
  return line;
}

bool IsWordByte(std::string_view text, std::size_t at) {
  return at < text.size() && std::isalnum(static_cast<unsigned char>(text[at]));
}

// Blots out the password where it stands as a word of its own, so that a
// short one does not blot out pieces of other words.
void BlotOut(std::string& text, const std::string& secret) {
  if (secret.empty()) return;
  for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 1)) {
    const bool word = (at == 0 || !IsWordByte(text, at - 1)) && !IsWordByte(text, at + secret.size());
    if (word) text.replace(at, secret.size(), "***");
  }
}

// A string that libpq could not read may hold the password anywhere, and
// libpq quotes the piece it stumbled on: keep only quotes of one character
// (such as "=") and blot out the rest.
std::string WithoutQuotedPieces(const std::string& text) {
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t open = text.find('"', at);
    const std::size_t close = open == std::string::npos ? open : text.find('"', open + 1);
    if (close == std::string::npos) {
      out += text.substr(at);
      break;
    }
    out += text.substr(at, open + 1 - at);
    out += close - open == 2 ? text.substr(open + 1, 1) : "...";
    out += '"';
    at = close + 1;
  }
  return out;
}

// The engine's notices ("relation already exists, skipping") are chatter.
void IgnoreNotice(void*, const char*) {}

}  // namespace

bool LastingConnectFailure(const std::string& message) {
  // What waiting cannot mend: the account, its password, the database.
  for (const char* lasting : {"password", "authentication", "does not exist", "pg_hba.conf", "permission denied"}) {
    if (message.find(lasting) != std::string::npos) return true;
  }
  return false;
}

bool LooksLikePostgresSpec(const std::string& spec) {
  return spec.rfind("postgresql://", 0) == 0 || spec.rfind("postgres://", 0) == 0 ||
         spec.find('=') != std::string::npos;
}

bool ConnectionSpec::Read(const std::string& text, std::string& error) {
  text_ = text;
  password_.clear();
  char* message = nullptr;
  PQconninfoOption* options = PQconninfoParse(text.c_str(), &message);
  if (options == nullptr) {
    error = "the PostgreSQL connection string cannot be read: " +
            (message != nullptr ? OneLine(WithoutQuotedPieces(message)) : std::string("out of memory"));
    PQfreemem(message);
    return false;
  }
  for (const PQconninfoOption* option = options; option->keyword != nullptr; ++option) {
    if (std::string(option->keyword) == "password" && option->val != nullptr) password_ = option->val;
  }
  PQconninfoFree(options);
  return true;
}

PgConnection ConnectionSpec::Connect(std::string& error) const {
  // The user's words come last, so they override the defaults before them.
  const char* keywords[] = {"connect_timeout", "tcp_user_timeout", "dbname", nullptr};
  const char* values[] = {kDefaultConnectTimeout, kDefaultTcpUserTimeout, text_.c_str(), nullptr};
  PgConnection conn(PQconnectdbParams(keywords, values, 1));
  if (conn == nullptr) {
    error = "out of memory";
    return nullptr;
  }
  if (PQstatus(conn.get()) != CONNECTION_OK) {
    error = Clean(PQerrorMessage(conn.get()));
    return nullptr;
  }
  PQsetNoticeProcessor(conn.get(), IgnoreNotice, nullptr);
  return conn;
}

std::string ConnectionSpec::Clean(const char* message) const {
  std::string text = OneLine(message != nullptr ? message : "");
  BlotOut(text, password_);
  return text;
}

std::string DescribeConnection(PGconn* conn) {
  const char* host = PQhost(conn);
  const char* port = PQport(conn);
  return std::string("PostgreSQL database ") + PQdb(conn) + " at " + (host != nullptr ? host : "?") + ":" +
         (port != nullptr ? port : "?") + " (user " + PQuser(conn) + ")";
}
