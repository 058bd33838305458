#!/usr/bin/env bash
# Makes a TLS identity for a local server in DIR (created 0700 when
# missing): a test CA and a server certificate it signs, for localhost and
# the loopback addresses.
#   ca.crt, ca.pem           the CA (DER, PEM): what players and tools trust
#   server.crt, server.key   the server's certificate and RSA key (DER)
#   server.pem, server.key.pem, other.key
#                            the same in PEM, and an unrelated key (DER)
# Private keys are written 0600 and never leave DIR.
set -euo pipefail
dir=${1:?usage: make_identity.sh DIR}
mkdir -p "$dir"
chmod 700 "$dir"
cd "$dir"
umask 077
tmp=$(mktemp -d .identity.XXXXXX)
trap 'rm -rf "$tmp"' EXIT

openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 365 -subj "/CN=orv local test CA" \
  -keyout "$tmp/ca.key" -out "$tmp/ca.pem" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$tmp/server.key.pem" 2>/dev/null
openssl req -new -key "$tmp/server.key.pem" -subj "/CN=localhost" -out "$tmp/server.csr"
cat > "$tmp/ext.cnf" <<'EXT'
basicConstraints=CA:FALSE
keyUsage=digitalSignature,keyEncipherment
extendedKeyUsage=serverAuth
subjectAltName=DNS:localhost,DNS:127.0.0.1,DNS:::1,IP:127.0.0.1,IP:::1
EXT
openssl x509 -req -sha256 -days 365 -in "$tmp/server.csr" -CA "$tmp/ca.pem" -CAkey "$tmp/ca.key" \
  -CAcreateserial -extfile "$tmp/ext.cnf" -out "$tmp/server.pem" 2>/dev/null
openssl x509 -in "$tmp/server.pem" -outform DER -out "$tmp/server.crt"
openssl pkey -in "$tmp/server.key.pem" -outform DER -out "$tmp/server.key"
openssl x509 -in "$tmp/ca.pem" -outform DER -out "$tmp/ca.crt"
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -outform DER -out "$tmp/other.key" 2>/dev/null

for f in ca.crt ca.pem server.crt server.key server.pem server.key.pem other.key; do mv "$tmp/$f" "$f"; done
chmod 600 server.key server.key.pem other.key
chmod 644 ca.crt ca.pem server.crt server.pem
