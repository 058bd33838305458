// The player's cache of one server's game data: a file named by the
// SHA-256 of the "orv://" address, holding the last hello reply followed by
// the game data as received.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "proto.h"

// "xx/yyyy...": 2 hex digits of the first digest byte, "/", 62 of the rest.
std::string net_cache_name(std::string_view address);
// dir "/" net_cache_name; the caller creates the subdirectory.
std::string net_cache_path(std::string_view dir, std::string_view address);
// The header to compare with the server's hello reply: the file's first 64
// bytes (zeros past what it has), bytes 56..63 replaced by its size minus 64
// (a missing file has size 0). The cache is current exactly when the reply
// equals it byte for byte.
net_hello_reply_t net_cache_header(std::span<const uint8_t> first, uint64_t file_size);
