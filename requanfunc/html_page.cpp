/*
 * Builds an HTML listing page in pieces: AppendHtmlPageStart writes the fixed head and a header
 * row for the fields in fieldMask, AppendHtmlCells packs one record's escaped cell texts each
 * ended by a zero byte, AppendHtmlRow wraps such packed cells into a table row, and
 * AppendHtmlPageEnd closes the page. Cells and rows must use the same fieldMask, since the row
 * reads the packed texts back in the same field order.
 */
#include "requanfunc/html_page.h"

#include <cstring>

#include "requanfunc/listing_options.h"
#include "requanfunc/listing_text.h"

namespace {

// "Results of a selection from the database." in windows-1251.
#define RECDB_PAGE_TITLE                                                                      \
  "\xD0\xE5\xE7\xF3\xEB\xFC\xF2\xE0\xF2\xFB \xE2\xFB\xE1\xEE\xF0\xEA\xE8 \xE8\xE7 \xC1\xE0\xE7" \
  "\xFB \xC4\xE0\xED\xED\xFB\xF5."
#define RECDB_SITE "http://recdb.example.org/"

constexpr const char kPageStart[] =
    "<HTML>\n"
    "<HEAD>\n"
    "\t<TITLE>" RECDB_PAGE_TITLE " [ZQ-programs]</TITLE>\n"
    "\t<META http-equiv=Content-Type content=\"text/html; charset=windows-1251\">\n"
    "</HEAD>\n"
    "<BODY>\n"
    "\t<CENTER><H1>" RECDB_PAGE_TITLE " [<a href=\"" RECDB_SITE "\">ZQ-programs</a>]</H1></CENTER>\n"
    "\t<BR><HR><BR>\n"
    "\t<TABLE CELLSPACING=3 WIDTH=100%>\n";

constexpr const char kPageEnd[] =
    "\t</TABLE>\n"
    "\t<BR><HR><BR>\n"
    "\t<CENTER><I>Listed by the recdb client.</I></CENTER><br>"
    "<CENTER>More about the record database at: <a href=\"" RECDB_SITE "\">" RECDB_SITE "</a></CENTER>\n"
    "</BODY>\n"
    "</HTML>\n";

constexpr const char kRowStart[] = "\t\t<TR>\n";
constexpr const char kRowEnd[] = "\t\t</TR>\n";

// The header widths match those of the data cells below, so the columns line up.
constexpr const char kNameHeader[] = "\t\t\t<TD WIDTH=250 BGCOLOR=#999999  ALIGN=center><B>NAME</B></TD>\n";
constexpr const char kGroupHeader[] = "\t\t\t<TD WIDTH=80 BGCOLOR=#999999  ALIGN=center><B>GROUP</B></TD>\n";
constexpr const char kRatingHeader[] = "\t\t\t<TD WIDTH=80 BGCOLOR=#999999  ALIGN=center><B>RATING</B></TD>\n";
constexpr const char kInfoHeader[] = "\t\t\t<TD BGCOLOR=#999999  ALIGN=center><B>INFO</B></TD>\n";

constexpr const char kNameCell[] = "\t\t\t<TD WIDTH=250 BGCOLOR=#DDDDDD ALIGN=left VALIGN=top>";
constexpr const char kGroupCell[] = "\t\t\t<TD WIDTH=80 BGCOLOR=#DDDDDD ALIGN=center VALIGN=top>";
constexpr const char kRatingCell[] = "\t\t\t<TD WIDTH=80 BGCOLOR=#DDDDDD ALIGN=left VALIGN=top>";
constexpr const char kInfoCell[] = "\t\t\t<TD BGCOLOR=#DDDDDD ALIGN=left VALIGN=top>";
constexpr const char kCellEnd[] = "</TD>\n";

#undef RECDB_PAGE_TITLE
#undef RECDB_SITE

}  // namespace

void AppendHtmlPageStart(std::string& out, unsigned char fieldMask) {
  out += kPageStart;
  out += kRowStart;
  // Header cells follow the same name, group, rating, info order as the data cells.
  if (fieldMask & kFieldName) out += kNameHeader;
  if (fieldMask & kFieldGroup) out += kGroupHeader;
  if (fieldMask & kFieldRating) out += kRatingHeader;
  if (fieldMask & kFieldInfo) out += kInfoHeader;
  out += kRowEnd;
}

void AppendHtmlCells(std::string& out, const StRec& rec, unsigned char fieldMask) {
  if (fieldMask & kFieldName) {
    AppendHtmlEscaped(out, rec.name);
    // A C string holds no zero byte, so this one marks the cell's end for AppendHtmlRow.
    out += '\0';
  }
  if (fieldMask & kFieldGroup) {
    AppendInt(out, rec.group);
    out += '\0';
  }
  if (fieldMask & kFieldRating) {
    AppendInt(out, rec.ratingNum);
    out += '.';
    // The rating is written as ratingNum.ratingDen, so 7 and 10 give 7.10.
    AppendInt(out, rec.ratingDen);
    out += '\0';
  }
  // A record without info packs no info cell, which AppendHtmlRow detects when no bytes are left.
  if ((fieldMask & kFieldInfo) && rec.info != nullptr) {
    AppendHtmlEscaped(out, rec.info);
    out += '\0';
  }
}

void AppendHtmlRow(std::string& out, const char* cells, std::size_t size, unsigned char fieldMask) {
  const char* const end = cells + size;
  const auto appendCell = [&](const char* cellStart) {
    // Texts hold no zero byte, so each cell ends at the first one.
    const char* cellEnd = static_cast<const char*>(std::memchr(cells, '\0', static_cast<std::size_t>(end - cells)));
    out += cellStart;
    out.append(cells, static_cast<std::size_t>(cellEnd - cells));
    out += kCellEnd;
    // Steps past the separator so the next cell starts after it.
    cells = cellEnd + 1;
  };
  out += kRowStart;
  if (fieldMask & kFieldName) appendCell(kNameCell);
  if (fieldMask & kFieldGroup) appendCell(kGroupCell);
  if (fieldMask & kFieldRating) appendCell(kRatingCell);
  // A missing info cell gives a row with one cell fewer than the header.
  if ((fieldMask & kFieldInfo) && cells < end) appendCell(kInfoCell);
  out += kRowEnd;
}

void AppendHtmlPageEnd(std::string& out) { out += kPageEnd; }
