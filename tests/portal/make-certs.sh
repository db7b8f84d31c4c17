#!/usr/bin/env bash
# make-certs.sh <dir> <hostname>: a throw-away test CA (ca.key, ca.pem) and a server certificate
# for <hostname> signed by it (server.key, server.pem). Files appear atomically, so parallel
# callers never see half-written ones; an existing complete set for the same host is kept.
set -euo pipefail
dir=$1
host=$2
mkdir -p "$dir"
exec 9>"$dir/.make-certs.lock"
flock 9
if [ -s "$dir/server.pem" ] && [ -s "$dir/ca.pem" ] && [ "$(cat "$dir/host" 2>/dev/null)" = "$host" ]; then
    exit 0
fi
tmp=$(mktemp -d "$dir/.tmp.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj "/CN=Local test portal CA" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
    -keyout "$tmp/ca.key" -out "$tmp/ca.pem" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -subj "/CN=$host" -keyout "$tmp/server.key" \
    -out "$tmp/server.csr" 2>/dev/null
printf 'subjectAltName=DNS:%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' "$host" \
    >"$tmp/ext.cnf"
openssl x509 -req -in "$tmp/server.csr" -CA "$tmp/ca.pem" -CAkey "$tmp/ca.key" -CAcreateserial \
    -days 30 -extfile "$tmp/ext.cnf" -out "$tmp/server.pem" 2>/dev/null
chmod 600 "$tmp/ca.key" "$tmp/server.key"
printf '%s\n' "$host" >"$tmp/host"
for f in ca.key server.key server.pem host ca.pem; do
    mv -f "$tmp/$f" "$dir/$f"
done
