// How many client connections the descriptor limit allows.
//
// Every open connection costs its socket, and a select being answered
// also the store session that holds its snapshot; every thread of the
// store pool keeps a session too. The server raises its soft limit to the
// hard one at start, then derives the connection cap from it, or checks
// that the cap asked for fits, so it never starts and then fails requests
// for want of descriptors.
#ifndef RECDB_SERVER_DESCRIPTOR_BUDGET_H_
#define RECDB_SERVER_DESCRIPTOR_BUDGET_H_

#include <string>

// Descriptors a store session may hold (file, log, shared memory).
constexpr long kDescriptorsPerSession = 3;
// A connection's socket and the session of its select.
constexpr long kDescriptorsPerConnection = 1 + kDescriptorsPerSession;
// Standard streams, the listening socket, the loop's own, the store's
// writer and slack.
constexpr long kDescriptorsReserved = 64;

// Raises the soft descriptor limit to the hard one; returns the limit now
// in force.
long RaiseDescriptorLimit();

// The connection cap: `asked` when it fits `limit` beside `workers`
// sessions, the most that fits when `asked` is 0; -1 with a message in
// `error` when nothing or not `asked` fits.
long ConnectionCap(long limit, int workers, long asked, std::string& error);

#endif  // RECDB_SERVER_DESCRIPTOR_BUDGET_H_
