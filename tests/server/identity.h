// The TLS identity of the server tests, made once per build tree with the
// project's script (openssl) and shared by every test process: a test CA, a
// server certificate for the loopback addresses with its key, and the
// negative fixtures (the PEM forms, an unrelated key). No key is committed.
#pragma once

#include <string>

struct test_identity_t {
  std::string dir;
  std::string ca_crt, ca_pem;       // the CA, DER and PEM
  std::string cert, key;            // the server's, DER
  std::string cert_pem, key_pem;    // the same in PEM
  std::string other_key;            // a DER key that matches nothing
};

// Makes the identity on first use (under a file lock); empty dir when
// openssl could not make it.
const test_identity_t &test_identity();

// True when the program is on PATH.
bool have_tool(const char *name);
