// What the command line sets once for every server exchange of a session
// (how long to wait for the server, how large a selection may grow), and
// what the last exchange ran into when it failed.
//
// The request operations have fixed signatures and read these the way they
// read the credentials (session_credentials.h): the client's start sets
// the settings, each exchange clears the trouble note when it begins and
// notes what went wrong, and the command loop reads the note to explain a
// failure code.
#ifndef RECDB_DBCLIENT_EXCHANGE_SETTINGS_H_
#define RECDB_DBCLIENT_EXCHANGE_SETTINGS_H_

#include <cstdint>

// The largest selection a `select` may bring in; 0 in a field: no limit
// of that kind. Bytes count what the client keeps per record: the record,
// its info text and its entry in the view.
struct SelectionLimit {
  std::uint64_t records = 0;
  std::uint64_t bytes = 0;
};

struct ExchangeSettings {
  // The longest the client waits on a silent server (to connect, to send,
  // for the next answer bytes); 0 waits for ever.
  int answerTimeoutSeconds = 30;
  SelectionLimit selectionLimit;
};

ExchangeSettings& SessionExchangeSettings();

// Why the last exchange failed, beyond its code.
enum class ExchangeTrouble {
  kNone,
  kNoServer,           // nobody accepted the connection
  kTimedOut,           // the server stayed silent for the whole time-out
  kNoMemory,           // a received record could not be stored
  kSelectionTooLarge,  // the selection would have passed its limit
};

void NoteExchangeTrouble(ExchangeTrouble trouble);
ExchangeTrouble LastExchangeTrouble();
void ClearExchangeTrouble();

#endif  // RECDB_DBCLIENT_EXCHANGE_SETTINGS_H_
