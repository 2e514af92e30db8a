#!/usr/bin/env bash
# The program started without arguments on a real X server (Xvfb) shows the
# import window, writes no batch-mode line, logs its start, and ends with
# status 0 once File, Exit has closed the window. Skipped (77) where Xvfb,
# xauth (which xvfb-run needs) or xdotool is missing.
set -euo pipefail
program=$1
source_dir=$2

for tool in xvfb-run xauth xdotool; do command -v "$tool" >/dev/null || exit 77; done
if [ -z "${ZENDEL_UNDER_XVFB:-}" ]; then
    ZENDEL_UNDER_XVFB=1 exec xvfb-run -a -s "-screen 0 595x478x24" "$0" "$@"
fi
source "$source_dir/scripts/window-driving.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ZENDEL_BUILD_DIR=$(dirname "$program") "$source_dir/scripts/install-data" "$work/programdata" >/dev/null
mkdir -p "$work/run"
cd "$work/run"
export ProgramData="$work/programdata"
export XDG_STATE_HOME="$work/state"
unset QT_QPA_PLATFORM
# Read only by a build with LeakSanitizer.
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$source_dir/tests/window/xserver.lsan.supp"

start_window "$program" >"$work/out.txt"
status=0
close_window || status=$?

fail() { echo "FAILED: $*" >&2; exit 1; }
[ "$status" -eq 0 ] || fail "exit status $status"
! grep -q "Batch mode" "$work/out.txt" || fail "the window road wrote the batch mode line"
grep -q "Start ZendelImp" "$work/state/zendelimp/zendelimp.log" || fail "no start line in the log"
echo "The window showed and closed; exit status 0"
