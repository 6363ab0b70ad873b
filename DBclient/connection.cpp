#include "connection.h"

#include "result_codes.h"

// Placeholder bodies; the connection arrives with the exchange work.
int SetConnection(int&) { return kConnectFailed; }
int CloseConnection(int&) { return 0; }
int SendPsswrd(int&) { return kWriteFailed; }
bool WriteAll(int, const void*, std::size_t) { return false; }
long ReadSome(int, void*, std::size_t) { return -1; }
