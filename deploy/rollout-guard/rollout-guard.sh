#!/bin/bash
# The rollout guard on the distribution host: one look at the candidate's reports in the host's
# access log, and, when the candidate fails, its withdrawal. Run every few minutes by
# lumo-rollout-guard.timer; every setting comes from the environment (rollout-guard.conf).
#
# On the guard's exit 3 the withdrawal file the publisher left beside the served tree is copied
# next to the served version file, flushed, and renamed over it: PCs fetch either the old file
# or the withdrawal, whole, never a mix. The host holds no key: the withdrawal was signed when
# the candidate was released. Then NOTIFY_COMMAND runs (a mail, a chat hook).
#
# Exit status: 0 nothing to do (within, too few reports yet, or already withdrawn),
# 3 withdrawn now, 1 the guard or the withdrawal failed (the served file is then unchanged).
set -u
set -o pipefail

log() { echo "rollout-guard: $*"; }

for name in LUMO_PACK CANDIDATE MAX_FAILURE MIN_RUNS ACCESS_LOGS VERSION_FILE WITHDRAWAL_FILE; do
    if [ -z "${!name:-}" ]; then
        log "$name is not set (see rollout-guard.conf)"
        exit 1
    fi
done
MIN_ADDRESSES=${MIN_ADDRESSES:-5}
LOOKS_PER_DAY=${LOOKS_PER_DAY:-288}
ALPHA=${ALPHA:-0.05}
SINCE=${SINCE:-24h}
MAX_PER_ADDRESS=${MAX_PER_ADDRESS:-200}

# Once withdrawn, nothing more to judge until the publisher publishes again.
if cmp -s "$WITHDRAWAL_FILE" "$VERSION_FILE"; then
    log "candidate $CANDIDATE is already withdrawn"
    exit 0
fi

# ACCESS_LOGS may name several files and patterns (the log and its rotations); a pattern
# that matches nothing is left out.
shopt -s nullglob
# shellcheck disable=SC2206
logs=($ACCESS_LOGS)
shopt -u nullglob
if [ ${#logs[@]} -eq 0 ]; then
    log "no access log matches $ACCESS_LOGS"
    exit 1
fi

verdict=$("$LUMO_PACK" health --guard --candidate "$CANDIDATE" --max-failure "$MAX_FAILURE" \
    --min-runs "$MIN_RUNS" --min-addresses "$MIN_ADDRESSES" --alpha "$ALPHA" \
    --looks-per-day "$LOOKS_PER_DAY" --max-per-address "$MAX_PER_ADDRESS" --since "$SINCE" \
    "${logs[@]}" 2>&1)
status=$?
case $status in
    0 | 4)
        log "$verdict"
        exit 0
        ;;
    3) ;;
    *)
        log "the guard failed (exit $status): $verdict"
        exit 1
        ;;
esac

# The withdrawal must be the one for this candidate, and, with PUBLIC_KEY, signed by the
# publisher's key; otherwise the served file stays as it is.
if ! tr -d '\r' <"$WITHDRAWAL_FILE" | grep -Fxq "withdrawn=$CANDIDATE"; then
    log "$verdict; NOT withdrawn: $WITHDRAWAL_FILE has no line withdrawn=$CANDIDATE"
    exit 1
fi
if [ -n "${PUBLIC_KEY:-}" ] && ! check=$("$LUMO_PACK" verify-ini "$WITHDRAWAL_FILE" "$PUBLIC_KEY" 2>&1); then
    log "$verdict; NOT withdrawn: $WITHDRAWAL_FILE is not signed by the publisher's key: $check"
    exit 1
fi

served_dir=$(dirname "$VERSION_FILE")
staged="$served_dir/.$(basename "$VERSION_FILE").guard.$$"
trap 'rm -f "$staged"' EXIT
if ! { cp "$WITHDRAWAL_FILE" "$staged" && chmod 0644 "$staged" && sync "$staged" &&
    mv -f -T "$staged" "$VERSION_FILE" && sync "$served_dir"; }; then
    log "$verdict; NOT withdrawn: could not put $WITHDRAWAL_FILE in place of $VERSION_FILE"
    exit 1
fi
log "withdrew candidate $CANDIDATE: $WITHDRAWAL_FILE is now $VERSION_FILE, because $verdict"

if [ -n "${NOTIFY_COMMAND:-}" ]; then
    if ! LUMO_GUARD_CANDIDATE=$CANDIDATE LUMO_GUARD_REASON=$verdict bash -c "$NOTIFY_COMMAND"; then
        log "NOTIFY_COMMAND failed (the withdrawal stands)"
    fi
fi
exit 3
