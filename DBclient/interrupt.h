// The user's wish to abandon the running request (Ctrl-C on a terminal).
//
// The terminal front end's SIGINT handler notes the wish; the blocking
// socket calls, woken by the signal with EINTR, ask for it and give up
// instead of retrying. The flag is the only state here and is safe to set
// from a signal handler. On a pipe no handler is installed and the flag
// never rises.
#ifndef RECDB_DBCLIENT_INTERRUPT_H_
#define RECDB_DBCLIENT_INTERRUPT_H_

// Async-signal-safe: may be called from a signal handler.
void NoteInterrupt();
bool InterruptRequested();
// Called before a new line is read, so an old wish does not stop the next request.
void ClearInterrupt();

#endif  // RECDB_DBCLIENT_INTERRUPT_H_
