#!/usr/bin/env bash
# lumo-image from the outside: PAM output of a fixture, the exit status and
# message for a broken picture and for a usage error.
#   lumo_image_test.sh LUMO_IMAGE FIXTURE_DIR
set -u
tool=$1
fixtures=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
check() { # name, condition result
  if [[ $2 == 0 ]]; then echo "ok   $1"; else echo "FAIL $1"; fail=1; fi
}

"$tool" decode "$fixtures/t6_d16_13x11_i.png" "$work/out.pam"
check "decode exits 0" $?
printf 'P7\nWIDTH 13\nHEIGHT 11\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n' >"$work/want.pam"
cat "$fixtures/t6_d16_13x11_i.rgba" >>"$work/want.pam"
cmp -s "$work/want.pam" "$work/out.pam"
check "PAM header and pixels" $?

head -c 100 "$fixtures/t6_d16_13x11_i.png" >"$work/cut.png"
"$tool" decode "$work/cut.png" "$work/cut.pam" 2>"$work/err"
[[ $? == 1 ]] && grep -q "PNG: " "$work/err" && [[ ! -e "$work/cut.pam" ]]
check "truncated PNG: exit 1, decoder's message, no output" $?

printf 'GIF89a\1\0\1\0' >"$work/x.gif"
"$tool" decode "$work/x.gif" "$work/x.pam" 2>"$work/err"
[[ $? == 1 ]] && grep -q "GIF" "$work/err"
check "GIF recognised by its signature" $?

"$tool" decode "$work/missing.png" "$work/m.pam" 2>/dev/null
[[ $? == 1 ]]
check "missing input: exit 1" $?

"$tool" convert a b 2>"$work/err"
[[ $? == 2 ]] && grep -q usage "$work/err"
check "usage error: exit 2" $?

exit $fail
