#include "listing_options.h"

#include <cstring>

// Placeholder bodies; the option readers arrive with the listing work.
char* GetFields(char* text, unsigned char&, unsigned char&) { return text + std::strlen(text); }
char* GetFileName(char* text, char* fileName, std::size_t) {
  fileName[0] = '\0';
  return text;
}
char* GetFileName(char* text, char* fileName) { return GetFileName(text, fileName, kFileNameSize); }
char* GetPrintType(char* text, unsigned char& printType) {
  printType = kPrintText;
  return text;
}
