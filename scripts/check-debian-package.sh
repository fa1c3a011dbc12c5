#!/usr/bin/env bash
# Proves the Debian package on a clean Debian 12: builds it with CPack from a
# build folder, installs it with apt-get into a fresh root made by
# debootstrap, starts the installed program there (its --version without a
# display, its window under a virtual X display), removes it with apt-get and
# checks that nothing of it is left behind.
#
#   scripts/check-debian-package.sh [BUILD_DIR]
#       everything; BUILD_DIR defaults to build/ and must hold a configured
#       and built tree
#   scripts/check-debian-package.sh --make-root ROOT
#       only makes the fresh root (network-bound: start it early, in the
#       background, and hand it over with --root)
#   scripts/check-debian-package.sh --root ROOT [BUILD_DIR]
#       the check in a root made by --make-root; ROOT is removed afterwards
#
# The package mirror is the one of this machine's apt sources. Needs root
# (debootstrap, chroot, mounts). ORVANTA_WINDOW_PICTURE=FILE keeps the virtual
# display's picture (XWD) of the installed program's window.
set -euo pipefail

suite=bookworm
script_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
window_title="Orvanta v0.9.4 (ui-test)"

say() { echo "check-debian-package: $*"; }
fail() { echo "check-debian-package: $*" >&2; exit 1; }

# The URI of the apt source that serves the suite itself (not -updates or
# -security), from the deb822 sources or the one-line list.
debian_mirror() {
    local sources=/etc/apt/sources.list.d/debian.sources mirror=""
    if [[ -f $sources ]]; then
        mirror=$(awk -v RS= -v suite="$suite" '
            { found = 0
              for (i = 1; i <= NF; i++) if ($i == "Suites:") for (j = i + 1; j <= NF && $j !~ /:$/; j++) if ($j == suite) found = 1
              if (found) for (i = 1; i <= NF; i++) if ($i == "URIs:") { print $(i + 1); exit } }' "$sources")
    fi
    if [[ -z $mirror && -f /etc/apt/sources.list ]]; then
        mirror=$(awk -v suite="$suite" '$1 == "deb" && $3 == suite { print $2; exit }' /etc/apt/sources.list)
    fi
    [[ -n $mirror ]] || fail "no apt source for Debian $suite in this machine's apt sources"
    echo "$mirror"
}

make_root() {
    local root=$1
    [[ ! -e $root || -z $(ls -A "$root") ]] || fail "$root is not empty"
    local mirror
    mirror=$(debian_mirror)
    say "debootstrap $suite from $mirror into $root"
    debootstrap --variant=minbase "$suite" "$root" "$mirror" > "$root.debootstrap.log" 2>&1 ||
        { tail -n 30 "$root.debootstrap.log" >&2; fail "debootstrap failed (log: $root.debootstrap.log)"; }
    rm -f "$root.debootstrap.log"
    # apt downloads as its own unprivileged user, which must reach the root
    # (mktemp makes folders only their owner can enter).
    chmod 755 "$root"
    cp /etc/resolv.conf "$root/etc/resolv.conf"
}

mode=all
root=""
case ${1:-} in
    --make-root)
        [[ $# -eq 2 ]] || fail "usage: --make-root ROOT"
        make_root "$2"
        exit 0
        ;;
    --root)
        [[ $# -ge 2 ]] || fail "usage: --root ROOT [BUILD_DIR]"
        mode=given-root
        root=$2
        shift 2
        ;;
esac
build_dir=$(cd "${1:-$script_dir/../build}" && pwd)
[[ -f $build_dir/CMakeCache.txt ]] || fail "no configured build in $build_dir"
[[ $(id -u) -eq 0 ]] || fail "needs root (debootstrap, chroot, mounts)"

mounted=()
before=$(mktemp)
cleanup() {
    rm -f "$before"
    local i
    for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
        umount "${mounted[i]}" 2>/dev/null || umount -l "${mounted[i]}" || true
    done
    # Never follows a mount that is still there into the machine's own /dev.
    if [[ -n $root && -d $root ]] && ! findmnt -rn -o TARGET | grep -q "^$root/"; then
        rm -rf --one-file-system "$root"
    fi
}
trap cleanup EXIT

if [[ $mode == all ]]; then
    root=$(mktemp -d /tmp/orvanta-package-root.XXXXXX)
    make_root "$root"
fi
root=$(cd "$root" && pwd)
[[ -x $root/usr/bin/apt-get ]] || fail "$root is not a Debian root made with --make-root"

say "building the package in $build_dir"
cmake --build "$build_dir" --target Orvanta orvanta_theme_icons > /dev/null
rm -f "$build_dir"/orvanta_*.deb
(cd "$build_dir" && cpack -G DEB > cpack.log 2>&1) || { cat "$build_dir/cpack.log" >&2; fail "cpack failed"; }
package=$(ls "$build_dir"/orvanta_*.deb)
mkdir -p "$root/tmp/package"
cp "$package" "$root/tmp/package/"

for fs in proc sys dev dev/pts; do
    mkdir -p "$root/$fs"
    mount --bind "/$fs" "$root/$fs"
    mounted+=("$root/$fs")
done

in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LC_ALL=C.UTF-8 \
    DEBIAN_FRONTEND=noninteractive "$@"; }

# Every file of the root but apt's and dpkg's own records, caches, logs and
# the temporary and home folders the check itself uses; and what systemd
# (which comes with the desktop libraries) and the account tools make and
# keep by design after a purge: the machine id, /etc/mtab, systemd's state
# folders and the backups of the account files.
file_list() {
    in_root find / -xdev \( -path /var/lib/apt -o -path /var/lib/dpkg -o -path /var/cache -o -path /var/log \
        -o -path /tmp -o -path /root -o -path /run -o -path /var/tmp \
        -o -path /etc/machine-id -o -path /etc/mtab -o -path /var/lib/systemd -o -path /var/lib/private \
        -o -path /etc/shadow- -o -path /etc/gshadow- -o -path /etc/passwd- -o -path /etc/group- \) -prune -o -print |
        sort
}

in_root apt-get update -q > /dev/null
file_list > "$before"

say "apt-get install ./$(basename "$package")"
in_root sh -c "cd /tmp/package && apt-get install -y -q ./$(basename "$package")" > "$build_dir/package-install.log" 2>&1 ||
    { tail -n 30 "$build_dir/package-install.log" >&2; fail "the package does not install"; }

say "the installed program answers --version without a display"
version=$(in_root orvanta --version)
[[ $version == "Orvanta 0.9.4" ]] || fail "orvanta --version said: $version"

# Only the package and what it depends on are installed at this point: the
# program must start on Qt's offscreen platform and find a media back end.
say "the installed program starts offscreen"
status=0
in_root mkdir -p /tmp/home
in_root env QT_QPA_PLATFORM=offscreen HOME=/tmp/home timeout 15 orvanta > "$build_dir/package-offscreen.log" 2>&1 ||
    status=$?
[[ $status -eq 124 ]] || { cat "$build_dir/package-offscreen.log" >&2; fail "orvanta ended by itself (status $status)"; }
if grep -Ei "No QtMultimedia backends|could not load|cannot load|failed to" "$build_dir/package-offscreen.log" >&2; then
    fail "orvanta reported a missing part (above)"
fi

say "the installed program shows its window under a virtual X display"
in_root apt-get install -y -q --no-install-recommends xvfb xauth x11-utils > /dev/null
cat > "$root/tmp/package/show-window.sh" <<'EOF_WINDOW'
# Starts the program on the virtual display and waits (up to a minute, the
# machine may be busy) for its window; keeps a picture of the display.
orvanta & program=$!
for _ in $(seq 60); do
    if xwininfo -root -tree | grep -qF "\"$1\""; then
        sleep 3
        cp /tmp/Xvfb_screen0 /tmp/window.xwd
        kill $program
        exit 0
    fi
    sleep 1
done
kill $program
exit 1
EOF_WINDOW
in_root env HOME=/tmp/home xvfb-run -a -s "-screen 0 1280x900x24 -fbdir /tmp" \
    sh /tmp/package/show-window.sh "$window_title" > "$build_dir/package-window.log" 2>&1 ||
    { cat "$build_dir/package-window.log" >&2; fail "no window titled \"$window_title\""; }
if [[ -n ${ORVANTA_WINDOW_PICTURE:-} ]]; then
    cp "$root/tmp/window.xwd" "$ORVANTA_WINDOW_PICTURE"
fi

say "apt-get remove orvanta"
files=$(in_root dpkg-query -L orvanta)
in_root apt-get remove -y -q orvanta > /dev/null
state=$(in_root dpkg-query -W -f='${db:Status-Abbrev}' orvanta 2>/dev/null || true)
[[ -z $state || $state == "un " ]] || fail "orvanta is still known to dpkg as \"$state\" after removal"
left=()
while read -r file; do
    # Folders shared with other packages (/usr/bin, the icon theme) stay.
    [[ -e $root$file && ! -d $root$file ]] && left+=("$file")
done <<< "$files"
[[ ${#left[@]} -eq 0 ]] || fail "left behind: ${left[*]}"

say "removing what came with it leaves the root as it was"
in_root apt-get purge -y -q --autoremove xvfb xauth x11-utils > /dev/null
in_root apt-get autoremove -y -q --purge > /dev/null
if ! diff "$before" <(file_list) > "$build_dir/package-leftovers.diff"; then
    cat "$build_dir/package-leftovers.diff" >&2
    fail "files differ from before the installation (above)"
fi
rm -f "$build_dir/package-leftovers.diff"
say "passed in ${SECONDS} s"
