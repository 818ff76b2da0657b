#!/usr/bin/env bash
# Runs inside a fresh minimal Debian root: installs the .deb given with apt-get, plays a frame
# from the PATH every user's login has, then purges it with what it pulled in and checks that
# /usr and /etc hold exactly what they held before.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
deb="$1"
listing() { find /usr /etc -xdev -not -path /etc/ld.so.cache | LC_ALL=C sort; }
listing >/tmp/before
apt-get install -y -qq "$deb" >/dev/null
export PATH=/usr/local/bin:/usr/bin:/bin:/usr/local/games:/usr/games
cd /tmp
klot --version
klot --headless --max-frames 1 </dev/null
apt-get purge -y -qq --autoremove klot >/dev/null
listing >/tmp/after
diff -u /tmp/before /tmp/after
echo "clean install, play and purge: nothing left behind"
