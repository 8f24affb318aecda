#!/bin/sh
# Makes the test CA and the fake service's certificates (run once; the PEM
# files are committed). server.pem: 127.0.0.1 and localhost; otherhost.pem: a
# certificate of the same CA for another host name only.
set -e
cd "$(dirname "$0")"
openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 7300 \
    -subj "/CN=Tivrel Test CA" -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign"
make_cert() {
    name=$1; san=$2; cn=$3
    openssl req -newkey rsa:2048 -nodes -keyout "$name.key" -out "$name.csr" -subj "/CN=$cn"
    printf "subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n" "$san" > "$name.ext"
    openssl x509 -req -in "$name.csr" -CA ca.pem -CAkey ca.key -CAcreateserial -out "$name.pem" \
        -days 7300 -extfile "$name.ext"
    rm -f "$name.csr" "$name.ext"
}
make_cert server "IP:127.0.0.1,DNS:localhost" localhost
make_cert otherhost "DNS:other.example" other.example
rm -f ca.srl
