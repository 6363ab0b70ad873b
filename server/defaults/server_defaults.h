// The server's defaults and the bounds of its settings, in one place: the
// command line, its help text and the serving code all take them from here.
// The address and port are the wire's (wire_format.h).
#ifndef RECDB_SERVER_DEFAULTS_SERVER_DEFAULTS_H_
#define RECDB_SERVER_DEFAULTS_SERVER_DEFAULTS_H_

constexpr const char* kDefaultStore = "sqlite:dbserver.sqlite";

// Threads doing the storage work (each with a store session).
constexpr int kDefaultWorkers = 4;
constexpr int kMinWorkers = 1;
constexpr int kMaxWorkers = 1024;

// Open client connections at once; the default is what the descriptor
// limit allows (descriptor_budget.h).
constexpr int kMaxConnectionsLimit = 1000000;

// Seconds a client has to send its request, and to take its answer.
constexpr int kDefaultTimeoutSeconds = 5;
constexpr int kMinTimeoutSeconds = 1;
constexpr int kMaxTimeoutSeconds = 3600;

// The longest a write waits while another program holds the store's
// write lock.
constexpr int kDefaultBusyWaitMs = 1000;
constexpr int kMinBusyWaitMs = 0;
constexpr int kMaxBusyWaitMs = 60000;

// Seconds a request (and the start) waits for a PostgreSQL store that is
// away (a failover takes about 10 s) before it is refused.
constexpr int kDefaultStoreWaitSeconds = 15;
constexpr int kMinStoreWaitSeconds = 0;
constexpr int kMaxStoreWaitSeconds = 3600;

// Seconds one call to a PostgreSQL store may take before its connection is
// given up as lost: above the 2 to 3 s a commit stalls when the
// synchronous standby goes away.
constexpr int kDefaultStoreTimeoutSeconds = 6;
constexpr int kMinStoreTimeoutSeconds = 1;
constexpr int kMaxStoreTimeoutSeconds = 3600;

// How long a close waits for the client's end of the connection.
constexpr int kDefaultLingerMs = 500;

// How long a wrong password waits for its refusal.
constexpr int kPasswordRefusalDelayMs = 250;

// How often the server checks its connections' deadlines: the time-outs
// above are kept to within this.
constexpr int kClockTickMs = 20;

#endif  // RECDB_SERVER_DEFAULTS_SERVER_DEFAULTS_H_
