#!/bin/sh
# <code page> : for every byte 01-FF, its UTF-8 form in that code page as iconv
# converts it, one line "<byte hex> <UTF-8 hex>", or "<byte hex> -" where iconv
# finds no character. The API's text tests take these lines as the oracle.
set -eu
cp=$1
b=1
while [ $b -le 255 ]; do
  u=$(printf "\\$(printf %03o $b)" | iconv -f "$cp" -t UTF-8 2>/dev/null | od -An -tx1 | tr -d ' \n') || u=
  printf '%02x %s\n' $b "${u:--}"
  b=$((b + 1))
done
