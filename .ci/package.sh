#!/usr/bin/env bash
# The installed game: validates the desktop entry and the AppStream metadata, installs into a
# temporary DESTDIR and compares its files with .ci/install-files.txt, checks the icons, builds
# the .debs (the game's and the match server's), runs lintian on them, checks the server's
# systemd unit (its exposure by systemd-analyze security at most 2.0) and installs and purges
# the server's package; installs the game with apt-get, plays a frame from PATH, reads the
# manual page, and purges it again, checking that nothing is left behind; then does the same
# in a fresh minimal Debian root, where apt-get must bring every library the game needs.
set -euo pipefail
cd "$(dirname "$0")/.."
export DEBIAN_FRONTEND=noninteractive
id=net.zubiklot.Klot

apt-get install -y -qq desktop-file-utils appstream lintian gtk-update-icon-cache man-db \
    imagemagick mmdebstrap >/dev/null

echo "-- desktop entry and metadata"
desktop-file-validate "data/$id.desktop"
appstreamcli validate --no-net "data/$id.metainfo.xml"

echo "-- the package"
debs="$(tools/package.sh build-package | tail -n 2)"
deb="$(head -n 1 <<<"$debs")"
server_deb="$(tail -n 1 <<<"$debs")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

echo "-- DESTDIR install"
DESTDIR="$work/root" cmake --install build-package >/dev/null
(cd "$work/root" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort) >"$work/files"
multiarch="$(dpkg-architecture -qDEB_HOST_MULTIARCH)"
diff -u <(sed "s|@MULTIARCH@|$multiarch|" .ci/install-files.txt | LC_ALL=C sort) "$work/files"

echo "-- icons"
hicolor="$work/root/usr/share/icons/hicolor"
for png in "$hicolor"/*/apps/$id.png; do
    folder="$(basename "$(dirname "$(dirname "$png")")")"
    size="$(identify -format '%wx%h' "$png")"
    [ "$size" = "$folder" ] || { echo "$png is $size, not $folder" >&2; exit 1; }
done
cp /usr/share/icons/hicolor/index.theme "$hicolor/" 2>/dev/null ||
    printf '[Icon Theme]\nName=Hicolor\nDirectories=\n' >"$hicolor/index.theme"
gtk-update-icon-cache --force --quiet "$hicolor"
gtk-update-icon-cache --validate "$hicolor"
icon="$(sed -n 's/^Icon=//p' "data/$id.desktop")"
[ "$icon" = "$id" ] && [ -f "$hicolor/scalable/apps/$icon.svg" ]

echo "-- lintian"
lintian --fail-on error --suppress-tags binary-has-unneeded-section "$deb" "$server_deb"

echo "-- the match server's package"
systemd-analyze verify --man=no "$work/root/lib/systemd/system/klot-server.service" 2>&1 |
    grep -v 'is not executable' || true
exposure="$(systemd-analyze security --offline=true "$work/root/lib/systemd/system/klot-server.service" |
    sed -n 's/.*Overall exposure level for klot-server.service: \([0-9.]*\).*/\1/p')"
echo "the unit's exposure (systemd-analyze security): $exposure"
awk -v e="$exposure" 'BEGIN { exit !(e != "" && e <= 2.0) }' ||
    { echo "the match server's unit is exposed at $exposure, over 2.0" >&2; exit 1; }
apt-get purge -y -qq klot-server >/dev/null 2>&1 || true
apt-get install -y -qq "$server_deb" >/dev/null
klot-server --version
MANPAGER=cat MANWIDTH=80 man 8 klot-server | grep -q -- '--always-relay'
grep -q '^DynamicUser=yes' /lib/systemd/system/klot-server.service
server_files="$(dpkg-query -L klot-server)"
apt-get purge -y -qq klot-server >/dev/null
while read -r path; do
    if [[ "$path" == *klot* ]] && [ -e "$path" ]; then
        echo "left behind: $path" >&2
        exit 1
    fi
done <<<"$server_files"

echo "-- apt-get install"
apt-get purge -y -qq klot >/dev/null 2>&1 || true
apt-get install -y -qq "$deb" >/dev/null
depends="$(dpkg-query -W -f='${Depends}' klot)"
# Every library the program needs comes from a package that Depends names.
for library in $(objdump -p /usr/games/klot | awk '/NEEDED/ {print $2}'); do
    # Whole outputs are read (no early exit), so that no writer dies of a closed pipe.
    path="$(ldconfig -p | awk -v l="$library" '$1 == l && !found {print $NF; found = 1}')"
    owner="$( (dpkg -S "$path" 2>/dev/null || dpkg -S "/usr$path") | awk -F: 'NR == 1 {print $1}')"
    # A name stands with a version after it, or alone before the next comma.
    if [[ ", $depends," != *", $owner "* && ", $depends," != *", $owner,"* ]]; then
        echo "$library ($owner) is not in Depends: $depends" >&2
        exit 1
    fi
done
# The PATH Debian gives every user's login shell, /usr/games included.
user_path=/usr/local/bin:/usr/bin:/bin:/usr/local/games:/usr/games
(cd "$work" && env PATH="$user_path" klot --version)
(cd "$work" && env PATH="$user_path" klot --headless --max-frames 1 </dev/null)
# A window from the installed program: its module is found where the install put it, and
# its settings are read from the configuration home (a broken one is put aside there).
printf '0 end\n' >"$work/end.txt"
mkdir -p "$work/config/klot"
printf 'not a setting\n' >"$work/config/klot/settings.ini"
(cd "$work" && env PATH="$user_path" HOME="$work/home" XDG_CONFIG_HOME="$work/config" \
    SDL_AUDIODRIVER=dummy xvfb-run -a klot --script "$work/end.txt")
grep -q '^not a setting' "$work/config/klot/settings.ini.broken"
MANPAGER=cat MANWIDTH=80 man 6 klot | grep -q -- '--scale N'
bash -c 'source /usr/share/bash-completion/completions/klot && complete -p klot' >/dev/null

echo "-- apt-get purge"
files="$(dpkg-query -L klot)"
apt-get purge -y -qq klot >/dev/null
left=0
while read -r path; do
    # Folders that other packages share stay; everything named for klot must be gone.
    if [ -d "$path" ] && [[ "$path" != *klot* && "$path" != *"$id"* ]]; then
        continue
    fi
    if [ -e "$path" ]; then
        echo "left behind: $path" >&2
        left=1
    fi
done <<<"$files"
if [ "$left" -ne 0 ] || dpkg-query -W klot >/dev/null 2>&1; then
    exit 1
fi

echo "-- a clean Debian root"
# A minimal root made from the suite this machine runs, with its own package sources.
suite="$(. /etc/os-release && echo "$VERSION_CODENAME")"
mmdebstrap --variant=apt --quiet \
    --customize-hook="copy-in $deb .ci/clean-install.sh /tmp" \
    --customize-hook="chroot \"\$1\" bash /tmp/clean-install.sh /tmp/$(basename "$deb")" \
    "$suite" /dev/null
echo "package checks passed: $(basename "$deb")"
