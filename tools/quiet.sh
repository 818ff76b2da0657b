# Sourced by the tools: runs a long command with its whole output in a log file. A person at a
# terminal sees one line of how far it has come; nothing else is printed while it runs.
# Usage: quietly TITLE LOG COMMAND...   (returns the command's exit status)

# How far a build ("[ 45%] Building ...") or a test run ("12/650 Test #7: ...") has come.
progress_line() { # title
    local title="$1" line shown=""
    while IFS= read -r line; do
        if [[ "$line" =~ ^\[\ *([0-9]+%)\] ]]; then
            shown="${BASH_REMATCH[1]}"
        elif [[ "$line" =~ ^\ *([0-9]+/[0-9]+)\ Test ]]; then
            shown="${BASH_REMATCH[1]}"
        else
            continue
        fi
        printf '\r\033[K%s: %s' "$title" "$shown" >&2
    done
    [ -z "$shown" ] || printf '\r\033[K' >&2
}

quietly() { # title log command...
    local title="$1" log="$2" statuses
    local - # the set +e below ends with the function
    shift 2
    mkdir -p "$(dirname "$log")"
    if [ -t 2 ]; then
        set +e
        "$@" 2>&1 | tee "$log" | progress_line "$title"
        statuses=("${PIPESTATUS[@]}")
        return "${statuses[0]}"
    fi
    "$@" >"$log" 2>&1
}

# A build whose lines go into FOLDER/build.log, all of them printed when it fails.
build_quietly() { # folder command...
    local folder="$1"
    shift
    if ! quietly "building $folder" "$folder/build.log" "$@"; then
        cat "$folder/build.log" >&2
        echo "the build in $folder failed (its output above, and in $folder/build.log)" >&2
        return 1
    fi
}
