#!/usr/bin/env bash
# lumo-image from the outside: PAM output of each format (told apart by
# content, not by name), resize, the exit status and message for a broken
# picture and for usage errors.
#   lumo_image_test.sh LUMO_IMAGE FIXTURES_DIR
set -u
tool=$1
fixtures=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
check() { # name, condition result
  if [[ $2 == 0 ]]; then echo "ok   $1"; else echo "FAIL $1"; fail=1; fi
}
pam_header() { # width height
  printf 'P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n' "$1" "$2"
}

# Each format against the pixels ImageMagick decodes; the names are swapped
# so that only the content can choose the decoder.
for f in png/t6_d16_13x11_i.png:13:11 jpeg/progressive_420.jpg:37:29 gif/interlaced.gif:41:27; do
  IFS=: read -r file w h <<<"$f"
  name=${file%.*}
  ext=${file##*.}
  cp "$fixtures/$file" "$work/picture.bmp"
  "$tool" decode "$work/picture.bmp" "$work/out.pam"
  check "$ext: decode exits 0" $?
  { pam_header "$w" "$h"; cat "$fixtures/$name.rgba"; } >"$work/want.pam"
  cmp -s "$work/want.pam" "$work/out.pam"
  check "$ext: PAM header and pixels" $?
done

"$tool" resize "$fixtures/jpeg/baseline_444.jpg" 10 50 "$work/small.pam"
check "resize exits 0" $?
[[ $(head -c 67 "$work/small.pam") == "$(pam_header 10 50)" ]] &&
  [[ $(stat -c %s "$work/small.pam") == $((67 + 10 * 50 * 4)) ]]
check "resize: PAM of the asked size" $?

head -c 100 "$fixtures/png/t6_d16_13x11_i.png" >"$work/cut.png"
"$tool" decode "$work/cut.png" "$work/cut.pam" 2>"$work/err"
[[ $? == 1 ]] && grep -q "PNG: " "$work/err" && [[ ! -e "$work/cut.pam" ]]
check "truncated PNG: exit 1, decoder's message, no output" $?

head -c 300 "$fixtures/jpeg/baseline_420.jpg" >"$work/cut.jpg"
"$tool" resize "$work/cut.jpg" 5 5 "$work/cut.pam" 2>"$work/err"
[[ $? == 1 ]] && grep -q "JPEG: " "$work/err" && [[ ! -e "$work/cut.pam" ]]
check "truncated JPEG: exit 1 for resize too" $?

printf 'GIF89a\1\0\1\0' >"$work/x.gif"
"$tool" decode "$work/x.gif" "$work/x.pam" 2>"$work/err"
[[ $? == 1 ]] && grep -q "GIF: " "$work/err"
check "truncated GIF: exit 1" $?

printf 'BM not a picture' >"$work/x.png"
"$tool" decode "$work/x.png" "$work/x.pam" 2>"$work/err"
[[ $? == 1 ]] && grep -q "unknown picture format" "$work/err"
check "unknown content: exit 1" $?

"$tool" decode "$work/missing.png" "$work/m.pam" 2>/dev/null
[[ $? == 1 ]]
check "missing input: exit 1" $?

for args in "convert a b" "decode a" "resize a 0 5 b" "resize a 5 x b" "resize a 40000 5 b"; do
  # shellcheck disable=SC2086
  "$tool" $args 2>"$work/err"
  [[ $? == 2 ]] && grep -q usage "$work/err"
  check "usage error ($args): exit 2" $?
done

exit $fail
