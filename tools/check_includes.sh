#!/usr/bin/env bash
# Refuses an include whose path has a '..' part: it reaches a folder by climbing out of its
# own, past the layer roots that keep each layer to the layers below it. Quiet when there is
# none; otherwise names each one as FILE:LINE and exits with 1.
# Usage: tools/check_includes.sh [FOLDER] (default: the tree's src)
set -uo pipefail
folder="${1:-$(dirname "$0")/../src}"
if [ ! -d "$folder" ]; then
    echo "check_includes: no folder '$folder'" >&2
    exit 2
fi
climbing='^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]([^">]*/)?\.\.[/">]'
found="$(grep -rnE --include='*.cpp' --include='*.h' "$climbing" "$folder")"
status=$?
if [ "$status" -eq 1 ]; then
    exit 0 # no such include
elif [ "$status" -ne 0 ]; then
    exit 2 # grep has said what it could not read
fi
while IFS=: read -r file number text; do
    echo "$file:$number: an include climbs out of its folder with '..': $text"
done < <(sort -t: -k1,1 -k2,2n <<<"$found")
exit 1
