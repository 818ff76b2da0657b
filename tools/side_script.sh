# Sourced by the networked match scripts: what they share to start their programs and end
# them. side_script: one side's keys for a match of FRAMES frames, its paddle's and the pace
# keys ahead at spread-out frames, and a space for each of SERVES serves.
side_script() { # frames serves spread keys... ; writes to stdout
    local frames="$1" serves="$2" spread="$3" frame=3 i=0
    shift 3
    local keys=("$@")
    {
        for serve in $(seq 0 "$((serves - 1))"); do echo "$((serve * 25)) key space"; done
        while [ "$frame" -lt "$frames" ]; do
            echo "$frame ahead ${keys[$((i % ${#keys[@]}))]}"
            i=$((i + 1))
            frame=$((frame + 5 + i % spread))
        done
    } | sort -s -n -k1,1
}

# The programs a script starts, their ids added to pids, end with it, and its work folder goes.
end_at_exit() { # work_folder
    pids=()
    work_folder="$1"
    trap end_started EXIT
}
end_started() {
    local started
    for started in "${pids[@]}"; do kill "$started" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work_folder"
}

# Stops the script unless each program named is built.
need_built() { # programs...
    local program
    for program in "$@"; do
        [ -x "$program" ] || { echo "no $program: build first" >&2; exit 1; }
    done
}

# Runs a command every 50 ms until it succeeds, for 10 s at most.
wait_for() { for _ in $(seq 200); do "$@" && return 0; sleep 0.05; done; return 1; }
