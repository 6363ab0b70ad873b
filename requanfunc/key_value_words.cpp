#include "key_value_words.h"

int ReadNumber(std::string_view) { return 0; }  // placeholder
