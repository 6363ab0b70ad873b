// The control bytes: the bytes of a record's texts that a terminal would
// act on, and their caret form.
//
// Codes 0 to 31 other than the tab, and 127, end a line, move the cursor or
// start an escape sequence: in a name or an info text they could split a
// listed record or reach another user's terminal. The tab stays, as it only
// moves to the next column. Zero is one of them too: a text holding it
// would be cut there when kept as a C string. The server refuses to store a
// text holding a control byte; whatever shows a text that may hold one (a
// store filled by another program) writes them in caret form: ^[ for ESC,
// ^M for CR, ^? for DEL, ^@ for zero.
#ifndef RECDB_STREC_CONTROL_BYTES_H_
#define RECDB_STREC_CONTROL_BYTES_H_

#include <string>
#include <string_view>

constexpr bool IsControlByte(unsigned char byte) { return (byte < 32 && byte != '\t') || byte == 127; }

// Whether any byte of `text` is a control byte.
bool HoldsControlByte(std::string_view text);

// Appends `text` with every control byte in caret form.
void AppendCaretForm(std::string& out, std::string_view text);
// The same for a zero-terminated text, up to its zero.
void AppendCaretForm(std::string& out, const char* text);

#endif  // RECDB_STREC_CONTROL_BYTES_H_
