# Helpers for driving build/zendelimp's window on an X server (Xvfb) with
# xdotool; sourced by scripts/window-screenshots and the window's X test.
# Positions are in window coordinates of the window at its starting size,
# 595 by 478, as the form lays it out.

# Starts the program without arguments in the background; sets window_pid
# and window_id once the window shows.
start_window() { # program
    "$1" &
    window_pid=$!
    window_id=$(timeout 30 xdotool search --sync --name "^Zendel Import$" | head -1)
    [ -n "$window_id" ] || { echo "The window did not show" >&2; return 1; }
    sleep 0.5 # let it paint
}

click_at() { # x y
    xdotool mousemove --window "$window_id" "$1" "$2" click 1
    sleep 0.3
}

type_text() { # text
    xdotool type --delay 5 "$1"
    sleep 0.2
}

# Closes the window through File, Exit, as a user would, and gives the
# program's exit status.
close_window() {
    click_at 20 10
    xdotool key x
    local status=0
    wait "$window_pid" || status=$?
    return "$status"
}
