// The JSON reader: one scalar at a dotted key path (object keys, array
// indices), for configuration files and web service replies.
#pragma once

#include <string>

// Value at a dotted key path of a NUL-terminated JSON text; empty for none.
std::string json_get(const char *text, const char *path);
