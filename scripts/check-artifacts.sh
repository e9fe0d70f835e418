#!/usr/bin/env bash
# Checks the shipped programs and the setups, of both builds:
# - the PE type and the GUI subsystem;
# - that they import only Windows' own DLLs (everything else is linked statically);
# - the hardening the build states (CMakeLists.txt): DYNAMIC_BASE and NX_COMPAT on every
#   one, HIGH_ENTROPY_VA on the 64-bit programs, and that a PE marked DYNAMIC_BASE still
#   has its relocations: without them Windows cannot move it, and the flag means nothing.
#
#   scripts/check-artifacts.sh [DIST]    # DIST/win32 and DIST/win64, default dist
#
# The setups' executable part is NSIS's prebuilt stub, whose relocations are stripped
# (Debian's NSIS 3.08: the 32-bit and the 64-bit stub alike) while makensis marks it
# DYNAMIC_BASE: such a setup is reported as a KNOWN LIMIT (docs/cafe-setup.md, "Hardening"),
# never as passed; a setup without the flags at all fails like a program would.
set -euo pipefail
cd "$(dirname "$0")/.."
dist=${1:-dist}

allowed='^(kernel32|user32|gdi32|shell32|advapi32|wininet|version|shlwapi|comctl32|ole32|oleaut32|msvcrt|ws2_32|msimg32|bcrypt|crypt32|winmm|comdlg32|imm32|uxtheme|dwmapi|rpcrt4|iphlpapi|secur32|psapi|userenv|ntdll)\.dll$'
fail=0
limits=()
problem() { echo "FAILED: $*"; fail=1; }

# The hardening of one PE: file, objdump, bits (32|64), what it is (program|setup).
check_hardening() {
  local exe=$1 objdump=$2 bits=$3 kind=$4 headers characteristics dll relocs
  headers=$("$objdump" -p "$exe" | sed '/^PE File Base Relocations/,$d')
  characteristics=$(awk '$1 == "Characteristics" {print $2; exit}' <<<"$headers")
  dll=$(awk '$1 == "DllCharacteristics" {print "0x" $2; exit}' <<<"$headers")
  # The size of the data directory's entry 5, the base relocation table.
  relocs=$(awk '$1 == "Entry" && $2 == "5" {print "0x" $4; exit}' <<<"$headers")
  if [ -z "$characteristics" ] || [ -z "$dll" ] || [ -z "$relocs" ]; then
    problem "$exe: $objdump -p shows no PE header fields"
    return
  fi
  ((dll & 0x0100)) || problem "$exe: not marked NX_COMPAT (DllCharacteristics $dll)"
  if [ "$bits" = 64 ] && [ "$kind" = program ] && ! ((dll & 0x0020)); then
    problem "$exe: not marked HIGH_ENTROPY_VA (DllCharacteristics $dll)"
  fi
  if ! ((dll & 0x0040)); then
    problem "$exe: not marked DYNAMIC_BASE (DllCharacteristics $dll)"
  elif ((characteristics & 0x0001)) || ((relocs == 0)); then
    local why="marked DYNAMIC_BASE, but its relocations are stripped (Characteristics $characteristics, relocation table $((relocs)) bytes), so Windows cannot move it"
    if [ "$kind" = setup ]; then
      limits+=("$exe: $why: NSIS's prebuilt stub")
    else
      problem "$exe: $why"
    fi
  fi
}

check() {  # file, expected `file` text, objdump, bits, program|setup
  local exe=$1 want=$2 objdump=$3 bits=$4 kind=$5
  if [ ! -f "$exe" ]; then problem "missing: $exe"; return; fi
  local desc; desc=$(file -b "$exe")
  if [[ "$desc" != *"$want"* ]]; then problem "$exe: expected '$want', got '$desc'"; fi
  while read -r dll; do
    if ! echo "$dll" | tr 'A-Z' 'a-z' | grep -Eq "$allowed"; then
      problem "$exe imports a non-system DLL: $dll"
    fi
  done < <("$objdump" -p "$exe" | awk '/DLL Name:/ {print $3}')
  check_hardening "$exe" "$objdump" "$bits" "$kind"
}
programs=(LUMOLauncher.exe LUMOUPdate.exe)
for exe in "${programs[@]}"; do
  check "$dist/win32/$exe" "PE32 executable (GUI) Intel 80386" i686-w64-mingw32-objdump 32 program
  check "$dist/win64/$exe" "PE32+ executable (GUI) x86-64" x86_64-w64-mingw32-objdump 64 program
done
check "$dist/win32/LUMOSetup.exe" "PE32 executable (GUI) Intel 80386" i686-w64-mingw32-objdump 32 setup
check "$dist/win64/LUMOSetup.exe" "PE32+ executable (GUI) x86-64" x86_64-w64-mingw32-objdump 64 setup

for limit in "${limits[@]}"; do echo "KNOWN LIMIT (not passed): $limit"; done
if [ "$fail" = 0 ]; then
  echo "artifacts ok: ${programs[*]} of win32 and win64 (system DLL imports only, DYNAMIC_BASE" \
    "with relocations, NX_COMPAT, HIGH_ENTROPY_VA on 64-bit); LUMOSetup.exe of both (system" \
    "DLL imports only, NX_COMPAT, DYNAMIC_BASE${limits:+: ${#limits[@]} known limit(s) above})"
fi
exit "$fail"
