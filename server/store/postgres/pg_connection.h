// Opening libpq connections, and telling what went wrong in one line that
// never holds the password.
//
// The connection string is handed to libpq as the user wrote it (with
// the time-outs below as defaults), a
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

// Set on every connection whose string leaves them out: a host that
// does not answer is given up after 2 s (and the next host tried), and
// data left unacknowledged for 3 s ends the connection.
constexpr const char* kDefaultConnectTimeout = "2";
constexpr const char* kDefaultTcpUserTimeout = "3000";

// True when a failed connection's message names a cause that waiting will
// not mend (a refused password, a missing database or role), rather than
// a server that is down, starting or read-only for now.
bool LastingConnectFailure(const std::string& message);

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
