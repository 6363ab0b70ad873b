// Result codes of the server exchange: 0 or more is success, a negative
// value names the failure. The command loop prints them unchanged.
#ifndef RECDB_DBCLIENT_RESULT_CODES_H_
#define RECDB_DBCLIENT_RESULT_CODES_H_

constexpr int kExchangeOk = 0;
constexpr int kResolveFailed = -1;     // the server address could not be resolved
constexpr int kNoSocket = -2;          // no socket could be created
constexpr int kConnectFailed = -3;     // nobody listens, or the connection was refused
constexpr int kWriteFailed = -4;       // the request frame could not be written
constexpr int kStatusReadFailed = -5;  // reading the status byte failed
constexpr int kNoStatus = -6;          // the server closed before the status byte
constexpr int kRefused = -7;           // non-zero status other than "p"
constexpr int kInfoBadSize = -8;       // DBinfo: size negative or too large for the buffer
constexpr int kInfoShort = -9;         // DBinfo: the answer ended early
constexpr int kSelectionBroken = -10;  // select: the stream broke off inside a record, or a read failed
constexpr int kSelectionNoMemory = -3; // select: a record could not be stored
constexpr int kPasswordRefused = -100; // status "p"

#endif  // RECDB_DBCLIENT_RESULT_CODES_H_
