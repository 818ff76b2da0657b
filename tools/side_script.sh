# Sourced by the networked match scripts: one side's keys for a match of FRAMES frames, its
# paddle's and the pace keys ahead at spread-out frames, and a space for each of SERVES serves.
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
