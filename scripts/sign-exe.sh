#!/usr/bin/env bash
# Authenticode-signs one Windows program in place (SHA-256) and checks the signature.
#
#   LUMO_SIGN_CERT=cert LUMO_SIGN_KEY=key [LUMO_TIMESTAMP_URL=url] [LUMO_SIGN_CA=ca.pem] \
#     scripts/sign-exe.sh FILE.exe
#
# LUMO_SIGN_CERT is the certificate (PEM or DER, with its intermediates), LUMO_SIGN_KEY its
# unencrypted private key. With LUMO_TIMESTAMP_URL the signature is timestamped by that
# RFC 3161 server. The check trusts LUMO_SIGN_CA (the chain's root) when given, else the
# certificate itself: it proves that the file is intact and signed with that certificate.
# Only options that osslsigncode 2.5 (Debian 12) and later understand are used. release.sh
# runs this for the programs and the setup, and makensis for the uninstaller.
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 FILE.exe" >&2
  exit 2
fi
file=$1
: "${LUMO_SIGN_CERT:?the signing certificate (LUMO_SIGN_CERT) is not set}"
: "${LUMO_SIGN_KEY:?the signing key (LUMO_SIGN_KEY) is not set}"

signed="$file.signed"
rm -f "$signed"
args=(sign -certs "$LUMO_SIGN_CERT" -key "$LUMO_SIGN_KEY" -h sha256 -n "LUMO Zone"
      -in "$file" -out "$signed")
if [ -n "${LUMO_TIMESTAMP_URL:-}" ]; then
  args+=(-ts "$LUMO_TIMESTAMP_URL")
fi
if ! out=$(osslsigncode "${args[@]}" 2>&1); then
  rm -f "$signed"
  echo "sign-exe: signing $file failed:" >&2
  echo "$out" >&2
  exit 1
fi
mv -f "$signed" "$file"

verify=(verify -in "$file" -CAfile "${LUMO_SIGN_CA:-$LUMO_SIGN_CERT}")
if [ -n "${LUMO_TIMESTAMP_URL:-}" ]; then
  verify+=(-TSA-CAfile "${LUMO_TIMESTAMP_CA:-/etc/ssl/certs/ca-certificates.crt}")
fi
# Versions after 2.5 fetch the revocation lists a certificate names; the check runs offline.
if osslsigncode --help 2>&1 | grep -q -- '-ignore-cdp'; then
  verify+=(-ignore-cdp)
fi
if ! out=$(osslsigncode "${verify[@]}" 2>&1); then
  echo "sign-exe: the signature of $file does not verify:" >&2
  echo "$out" >&2
  exit 1
fi
echo "signed and verified: $file"
