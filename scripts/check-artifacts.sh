#!/usr/bin/env bash
# Checks the shipped programs: PE type, subsystem, and that they import only
# Windows' own DLLs (everything else is linked statically).
set -euo pipefail
cd "$(dirname "$0")/.."

allowed='^(kernel32|user32|gdi32|shell32|advapi32|wininet|version|shlwapi|comctl32|ole32|oleaut32|msvcrt|ws2_32|msimg32|bcrypt|crypt32|winmm|comdlg32|imm32|uxtheme|dwmapi|rpcrt4|iphlpapi|secur32|psapi|userenv|ntdll)\.dll$'
fail=0
check() {  # file, expected `file` text, objdump
  local exe=$1 want=$2 objdump=$3
  if [ ! -f "$exe" ]; then echo "missing: $exe"; fail=1; return; fi
  local desc; desc=$(file -b "$exe")
  if [[ "$desc" != *"$want"* ]]; then echo "$exe: expected '$want', got '$desc'"; fail=1; fi
  while read -r dll; do
    if ! echo "$dll" | tr 'A-Z' 'a-z' | grep -Eq "$allowed"; then
      echo "$exe imports a non-system DLL: $dll"; fail=1
    fi
  done < <("$objdump" -p "$exe" | awk '/DLL Name:/ {print $3}')
}
programs=(LUMOLauncher.exe LUMOUPdate.exe)
for exe in "${programs[@]}"; do
  check "dist/win32/$exe" "PE32 executable (GUI) Intel 80386" i686-w64-mingw32-objdump
  check "dist/win64/$exe" "PE32+ executable (GUI) x86-64" x86_64-w64-mingw32-objdump
done
[ "$fail" = 0 ] && echo "artifacts ok: ${programs[*]} of win32 and win64, system DLL imports only"
exit "$fail"
