#!/bin/sh
# sign_for_tests.sh <program.exe> <signed.exe> <root.der>
# A test root and a code-signing certificate made by openssl, the program
# signed with osslsigncode: the live update's signature check verifies it
# once the test trusts the root.
set -eu
in=$1 out=$2 der=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/ca.cnf" <<'CNF'
[req]
distinguished_name=dn
[dn]
[ca]
basicConstraints=critical,CA:true
keyUsage=critical,keyCertSign,cRLSign
[leaf]
basicConstraints=CA:false
keyUsage=critical,digitalSignature
extendedKeyUsage=codeSigning
CNF
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/ca.key" -out "$work/ca.pem" -days 3650 \
  -subj "/CN=Brivora Test Root" -config "$work/ca.cnf" -extensions ca 2>/dev/null
openssl req -newkey rsa:2048 -nodes -keyout "$work/leaf.key" -out "$work/leaf.csr" \
  -subj "/CN=Brivora Test Signing" -config "$work/ca.cnf" 2>/dev/null
openssl x509 -req -in "$work/leaf.csr" -CA "$work/ca.pem" -CAkey "$work/ca.key" -CAcreateserial \
  -out "$work/leaf.pem" -days 3650 -extfile "$work/ca.cnf" -extensions leaf 2>/dev/null
rm -f "$out"
osslsigncode sign -certs "$work/leaf.pem" -key "$work/leaf.key" -in "$in" -out "$out" >/dev/null
openssl x509 -in "$work/ca.pem" -outform DER -out "$der"
