// Integer to decimal text, written into a buffer that the caller owns.
//
// zq_inttostr needs nothing else of the system. The caller provides at
// least 12 bytes: a sign, ten digits and the terminating zero.
#ifndef RECDB_ZQINTTOSTR_ZQINTTOSTR_H_
#define RECDB_ZQINTTOSTR_ZQINTTOSTR_H_

// Writes `value` in decimal into `buf` and returns `buf`; returns null only
// when the digit store overflows, which no 32-bit value can cause.
char* zq_inttostr(int value, char* buf);

#endif  // RECDB_ZQINTTOSTR_ZQINTTOSTR_H_
