#!/bin/bash
# The rollout guard script with the real lumo-pack over a generated access log: a failing
# candidate is withdrawn by one rename and the publisher's command runs; a sound one, a
# withdrawal file for another version and a second look leave the served file alone.
# Usage: rollout_guard_test.sh LUMO_PACK GUARD_SCRIPT
set -eu
export LC_ALL=C
LUMO_PACK=$1
GUARD=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# 100 runs of the candidate from 10 addresses, the last minutes before now; `dead` of them
# started a launcher that never said it was alive.
make_log() {
    local dead=$1 i now stamp
    now=$(date -u +%s)
    : >"$work/access.log"
    for i in $(seq 0 99); do
        stamp=$(date -u -d "@$((now - 3600 + i))" '+%d/%b/%Y:%H:%M:%S +0000')
        printf '10.0.%d.1 - - [%s] "GET /pcbang/report?v=1&e=started&from=1.0.0.6&ms=900&id=%016x HTTP/1.1" 404 153 "-" "-"\n' \
            $((i % 10)) "$stamp" "$i" >>"$work/access.log"
        if [ "$i" -ge "$dead" ]; then
            printf '10.0.%d.1 - - [%s] "GET /pcbang/report?v=1&e=alive&from=1.0.0.6&r=signin&ms=60000&id=%016x HTTP/1.1" 404 153 "-" "-"\n' \
                $((i % 10)) "$stamp" "$i" >>"$work/access.log"
        fi
    done
    gzip -c "$work/access.log" >"$work/access.log.1.gz"
    : >"$work/access.log"
}

mkdir -p "$work/served" "$work/held"
printf 'version=1.0.0.6\r\ncandidate=...\r\n' >"$work/served/lz_launcher.ini"
printf 'version=1.0.0.5\r\nwithdrawn=1.0.0.6\r\n' >"$work/held/withdraw.ini"
export LUMO_PACK CANDIDATE=1.0.0.6 MAX_FAILURE=10% MIN_RUNS=50 MIN_ADDRESSES=5
export ACCESS_LOGS="$work/access.log $work/access.log.*.gz $work/none-*.gz"
export VERSION_FILE=$work/served/lz_launcher.ini WITHDRAWAL_FILE=$work/held/withdraw.ini
export NOTIFY_COMMAND='echo "$LUMO_GUARD_CANDIDATE: $LUMO_GUARD_REASON" >'"$work/notified"

# Sound: 2 of 100 starts did not stay alive.
make_log 2
status=0; out=$("$GUARD") || status=$?
[ "$status" -eq 0 ] || fail "sound candidate: exit $status: $out"
grep -q 'is not above' <<<"$out" || fail "sound candidate: $out"
grep -q 'candidate=' "$VERSION_FILE" || fail "sound candidate: the served file changed"

# Failing, but the held file withdraws another version: nothing is put in place.
make_log 60
printf 'version=1.0.0.5\r\nwithdrawn=1.0.0.7\r\n' >"$work/held/other.ini"
status=0; out=$(WITHDRAWAL_FILE=$work/held/other.ini "$GUARD") || status=$?
[ "$status" -eq 1 ] || fail "wrong withdrawal: exit $status: $out"
grep -q 'NOT withdrawn' <<<"$out" || fail "wrong withdrawal: $out"
grep -q 'candidate=' "$VERSION_FILE" || fail "wrong withdrawal: the served file changed"

# Failing, with a key the held file is not signed by: nothing is put in place.
"$LUMO_PACK" keygen "$work/key" >"$work/pub"
status=0; out=$(PUBLIC_KEY=$(cat "$work/pub") "$GUARD") || status=$?
[ "$status" -eq 1 ] || fail "unsigned withdrawal: exit $status: $out"
grep -q 'not signed' <<<"$out" || fail "unsigned withdrawal: $out"

# Failing: 60 of 100 starts did not stay alive. Withdrawn, the publisher told.
status=0; out=$("$GUARD") || status=$?
[ "$status" -eq 3 ] || fail "failing candidate: exit $status: $out"
grep -q 'withdrew candidate 1.0.0.6' <<<"$out" || fail "failing candidate: $out"
cmp -s "$WITHDRAWAL_FILE" "$VERSION_FILE" || fail "the withdrawal is not in place"
grep -q '^1.0.0.6: candidate 1.0.0.6: 60 failures in 100 runs' "$work/notified" ||
    fail "notify: $(cat "$work/notified")"
[ "$(ls -A "$work/served")" = "lz_launcher.ini" ] || fail "left behind: $(ls -A "$work/served")"

# The next look finds it withdrawn and does nothing more.
rm "$work/notified"
status=0; out=$("$GUARD") || status=$?
[ "$status" -eq 0 ] || fail "second look: exit $status: $out"
grep -q 'already withdrawn' <<<"$out" || fail "second look: $out"
[ ! -e "$work/notified" ] || fail "second look notified again"
echo "rollout guard: ok"
