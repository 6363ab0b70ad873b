/*
 * Formats the pieces of one listing entry into a growing string. Integers go through zq_inttostr.
 * Names and info texts are written raw or in caret form. Text for HTML has its four special
 * characters replaced by entities.
 */
#include "requanfunc/listing_text.h"

#include "requanfunc/listing_options.h"
#include "strec/control_bytes.h"
#include "zqinttostr/zqinttostr.h"

void AppendInt(std::string& out, int value) {
  // For a 32-bit int, 12 bytes hold the longest value, "-2147483648", with its zero.
  char digits[12];
  out += zq_inttostr(value, digits);
}

namespace {

void AppendText(std::string& out, const char* text, bool visibleControlBytes) {
  if (visibleControlBytes) {
    AppendCaretForm(out, text);
  } else {
    out += text;
  }
}

}  // namespace

void AppendTextFields(std::string& out, const StRec& rec, unsigned char fieldMask, bool visibleControlBytes) {
  if (fieldMask & kFieldName) {
    AppendText(out, rec.name, visibleControlBytes);
    out += '\t';
  }
  if (fieldMask & kFieldGroup) {
    AppendInt(out, rec.group);
    out += '\t';
  }
  if (fieldMask & kFieldRating) {
    AppendInt(out, rec.ratingNum);
    out += '.';
    AppendInt(out, rec.ratingDen);
    out += '\t';
  }
  // No tab follows the info text, so a line ends with the info, or with a tab when the info is
  // absent or not chosen.
  if ((fieldMask & kFieldInfo) && rec.info != nullptr) AppendText(out, rec.info, visibleControlBytes);
}

void AppendHtmlEscaped(std::string& out, const char* text) {
  for (const char* run = text;;) {
    const char* special = run;
    while (*special != '\0' && *special != '&' && *special != '<' && *special != '>' && *special != '"') ++special;
    out.append(run, static_cast<std::size_t>(special - run));
    switch (*special) {
      case '\0':
        return;
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      // Only '"' reaches here, because the scan stops at one of five bytes and the zero has
      // already returned.
      default:
        out += "&quot;";
        break;
    }
    run = special + 1;
  }
}
