#!/bin/sh
# sign_for_tests.sh <program.exe> <folder>
# A test root and two code-signing certificates under it, made by openssl;
# the program signed with osslsigncode once by each. In the folder:
#   signed_peer.exe        signed by the publisher ("Brivora Test Signing")
#   other_signed_peer.exe  signed by another holder of a certificate of the root
#   test_root.der          the root, which the tests trust
#   test_publisher.txt     the SHA-256 of the publisher's certificate, in hex
set -eu
in=$1 out=$2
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
sign() { # <subject> <signed file>
  openssl req -newkey rsa:2048 -nodes -keyout "$work/leaf.key" -out "$work/leaf.csr" \
    -subj "/CN=$1" -config "$work/ca.cnf" 2>/dev/null
  openssl x509 -req -in "$work/leaf.csr" -CA "$work/ca.pem" -CAkey "$work/ca.key" -CAcreateserial \
    -out "$work/leaf.pem" -days 3650 -extfile "$work/ca.cnf" -extensions leaf 2>/dev/null
  rm -f "$2"
  osslsigncode sign -certs "$work/leaf.pem" -key "$work/leaf.key" -in "$in" -out "$2" >/dev/null
}
sign "Someone Else" "$out/other_signed_peer.exe"
sign "Brivora Test Signing" "$out/signed_peer.exe"
openssl x509 -in "$work/leaf.pem" -outform DER | sha256sum | cut -d' ' -f1 >"$out/test_publisher.txt"
openssl x509 -in "$work/ca.pem" -outform DER -out "$out/test_root.der"
