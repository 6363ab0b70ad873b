// Opening libpq connections, and telling what went wrong in one line that
// never holds the password.
//
// The connection string is handed to libpq as the user wrote it, a
// postgresql:// URI or key=value words, so everything libpq offers (several
// hosts, target_session_attrs, service files) works.
#ifndef RECDB_SERVER_STORE_POSTGRES_PG_CONNECTION_H_
#define RECDB_SERVER_STORE_POSTGRES_PG_CONNECTION_H_

#include <libpq-fe.h>

#include <memory>
#include <string>

struct ResultDeleter {
  void operator()(PGresult* result) const { PQclear(result); }
};
using PgResult = std::unique_ptr<PGresult, ResultDeleter>;

struct ConnectionDeleter {
  void operator()(PGconn* conn) const { PQfinish(conn); }
};
using PgConnection = std::unique_ptr<PGconn, ConnectionDeleter>;

// True when `spec` is meant for this engine rather than for SQLite.
bool LooksLikePostgresSpec(const std::string& spec);

// A connection string that libpq can read, with the password it names (if
// any), so that no message ever repeats it.
class ConnectionSpec {
 public:
  // False with a one-line reason when libpq cannot read `text`.
  bool Read(const std::string& text, std::string& error);

  // A new connection, or null with a one-line reason.
  PgConnection Connect(std::string& error) const;

  // `message` on one line, with the password blotted out.
  std::string Clean(const char* message) const;

  const std::string& text() const { return text_; }

 private:
  std::string text_;
  std::string password_;
};

// Where a connection went: "PostgreSQL database D at H:P (user U)".
std::string DescribeConnection(PGconn* conn);

#endif  // RECDB_SERVER_STORE_POSTGRES_PG_CONNECTION_H_
