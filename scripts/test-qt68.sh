#!/usr/bin/env bash
# Builds Orvanta and runs every test on Qt 6.8: in a Debian 13 ("trixie") root
# made with debootstrap, with Debian's own Qt 6.8 packages. Debian 13 ships Qt
# Multimedia with the FFmpeg back end only, which cannot see the simulated
# cameras; Qt's GStreamer back end is built there from Debian's qt6-multimedia
# source (scripts/build-qt-gstreamer-plugin.sh) into /opt/qt-gstreamer, and the
# tests run with QT_PLUGIN_PATH pointing there.
#
#   scripts/test-qt68.sh             make or complete the root, then build and test
#   scripts/test-qt68.sh --prepare   everything but the tests: the root, its packages,
#                                    the GStreamer plugin and the build (.ci/run
#                                    starts it early, at low priority)
#
# Needs root (debootstrap, chroot, bind mounts) and Debian's package mirror:
# the one this machine's apt sources name, or ORVANTA_DEBIAN_MIRROR. The root is
# ORVANTA_QT68_ROOT (default: build-qt68/root here); a root made before is
# reused, and a ready copy (cp -a) of one works too. The project is copied to
# /src/orvanta in the root and built in /build/orvanta; arguments after -- go
# to ctest (for example -- -R tst_devices).
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
root=${ORVANTA_QT68_ROOT:-$repo/build-qt68/root}
suite=trixie
plugin_dest=/opt/qt-gstreamer
stamps=/var/lib/orvanta-qt68

arguments=("$@")
prepare_only=false
ctest_args=()
while [[ $# -gt 0 ]]; do
    case $1 in
    --prepare) prepare_only=true ;;
    --) shift; ctest_args=("$@"); break ;;
    *) sed -n '2,19p' "$0" >&2; exit 2 ;;
    esac
    shift
done

if [[ $(id -u) -ne 0 ]]; then
    exec sudo --preserve-env=ORVANTA_QT68_ROOT,ORVANTA_DEBIAN_MIRROR,CI "$0" "${arguments[@]}"
fi

# One run at a time per root (.ci/run prepares it in the background first).
mkdir -p "$(dirname "$root")"
exec 9>"$root.lock"
flock 9

# The first Debian mirror of this machine's apt sources (deb822 files first,
# then the one-line format), security archives left out.
debian_mirror() {
    local file
    for file in /etc/apt/sources.list.d/*.sources; do
        [[ -f $file ]] || continue
        awk '
            function flush() {
                if (uri != "" && types ~ /(^|[ \t])deb([ \t]|$)/ && suites !~ /-security/ && enabled != "no" && !found) {
                    print uri; found = 1
                }
                uri = ""; types = ""; suites = ""; enabled = ""
            }
            /^[ \t]*#/ { next }
            /^[ \t]*$/ { flush(); next }
            tolower($1) == "types:" { types = $0 }
            tolower($1) == "uris:" { uri = $2 }
            tolower($1) == "suites:" { suites = $0 }
            tolower($1) == "enabled:" { enabled = tolower($2) }
            END { flush() }' "$file"
    done
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [[ -f $file ]] || continue
        sed -n 's/^[ \t]*deb[ \t]\+\(\[[^]]*\][ \t]\+\)\?\([^ \t]\+\)[ \t]\+\([^ \t]\+\).*/\2 \3/p' "$file" \
            | awk '$2 !~ /-security/ { print $1 }'
    done
}

mounted=()
unmount_all() {
    local i
    for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
        umount "${mounted[i]}" 2>/dev/null || umount -l "${mounted[i]}"
    done
    mounted=()
}
trap unmount_all EXIT
trap 'exit 130' INT TERM

mount_system_folders() {
    local folder
    for folder in proc sys dev dev/pts; do
        mkdir -p "$root/$folder"
        mount --bind "/$folder" "$root/$folder"
        mounted+=("$root/$folder")
    done
}

mounts_inside_root() {
    awk -v root="$(readlink -f "$root")/" 'index($5 "/", root) == 1 { print $5 }' /proc/self/mountinfo
}

in_root() {
    chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive CI="${CI:-}" \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@"
}

stage_done() { [[ -f $root$stamps/$1 ]]; }
mark_done() { mkdir -p "$root$stamps" && touch "$root$stamps/$1"; }

timings=()
stage_started=0
begin() { echo "== Qt 6.8: $1"; stage_started=$SECONDS; }
end() { timings+=("$(printf '%-22s %4d s' "$1" $((SECONDS - stage_started)))"); }

# The whole root is made again when its base system was never completed;
# nothing may still be mounted inside it then.
make_base() {
    if [[ -e $root ]]; then
        if [[ -n $(mounts_inside_root) ]]; then
            echo "Something is still mounted inside $root; unmount it first:" >&2
            mounts_inside_root >&2
            exit 1
        fi
        rm -rf --one-file-system "$root"
    fi
    local mirror=${ORVANTA_DEBIAN_MIRROR:-$(debian_mirror | head -n 1)}
    if [[ -z $mirror ]]; then
        echo "No Debian mirror in this machine's apt sources; set ORVANTA_DEBIAN_MIRROR." >&2
        exit 1
    fi
    if ! command -v debootstrap >/dev/null; then
        apt-get update -q
        DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends debootstrap
    fi
    debootstrap --variant=minbase "$suite" "$root" "$mirror"
    printf 'deb %s %s main\ndeb-src %s %s main\n' "$mirror" "$suite" "$mirror" "$suite" >"$root/etc/apt/sources.list"
    printf 'Acquire::Retries "3";\nAPT::Install-Recommends "false";\n' >"$root/etc/apt/apt.conf.d/90orvanta"
    # A throw-away root: dpkg need not sync every file, and no service starts.
    echo force-unsafe-io >"$root/etc/dpkg/dpkg.cfg.d/orvanta-unsafe-io"
    printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
    chmod +x "$root/usr/sbin/policy-rc.d"
    mark_done base
}

install_packages() {
    cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
    install -m 0755 "$repo/scripts/dependencies.sh" "$root/usr/local/bin/orvanta-dependencies"
    in_root dpkg --configure -a # after an interrupted earlier run
    in_root apt-get update -q
    in_root orvanta-dependencies
    in_root apt-get build-dep -y -q --no-install-recommends qt6-multimedia
    in_root apt-get install -y -q --no-install-recommends libgstreamer-plugins-bad1.0-dev dpkg-dev
    # The source of exactly the installed Qt Multimedia.
    local version
    version=$(in_root dpkg-query -W -f '${source:Version}' libqt6multimedia6)
    in_root sh -c "rm -rf /opt/qt6-multimedia && mkdir -p /opt/qt6-multimedia && cd /opt/qt6-multimedia \
        && apt-get source -q qt6-multimedia=$version && rm -f ./*.tar.* ./*.dsc && mv qt6-multimedia-* source"
    in_root apt-get clean
    mark_done packages
}

build_plugin() {
    install -m 0755 "$repo/scripts/build-qt-gstreamer-plugin.sh" "$root/usr/local/bin/orvanta-build-qt-gstreamer-plugin"
    in_root sh -c "rm -rf /opt/qt6-multimedia/build $plugin_dest"
    in_root nice orvanta-build-qt-gstreamer-plugin /opt/qt6-multimedia/source /opt/qt6-multimedia/build "$plugin_dest"
    in_root rm -rf /opt/qt6-multimedia/build
    mark_done plugin
}

# The project as it is here, uncommitted changes included, build folders not.
# Files unchanged since the last copy keep that copy's time and the others get
# the time of this one, so the build in the root redoes exactly what changed
# (the times here may be older than that build's).
copy_project() {
    local copy=$root/src/orvanta
    local staging=$root/src/orvanta.new
    rm -rf "$staging"
    mkdir -p "$staging"
    if git -C "$repo" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        git -C "$repo" ls-files -z --cached --others --exclude-standard \
            | (cd "$repo" && tar --null --ignore-failed-read -T - -cf -) | tar -C "$staging" -m -xf -
    else
        tar -C "$repo" --exclude='./build' --exclude='./build-*' --exclude='./.git' -cf - . \
            | tar -C "$staging" -m -xf -
    fi
    if [[ -d $copy ]]; then
        (cd "$staging" && find . -type f -print0) | while IFS= read -r -d '' file; do
            if cmp -s "$staging/$file" "$copy/$file"; then
                touch -r "$copy/$file" "$staging/$file"
            fi
        done
    fi
    rm -rf "$copy"
    mv "$staging" "$copy"
}

total_started=$SECONDS
if ! stage_done base; then
    begin "debootstrap"; make_base; end "debootstrap"
fi
mount_system_folders
if ! stage_done packages; then
    begin "packages"; install_packages; end "packages"
fi
if ! stage_done plugin; then
    begin "GStreamer plugin"; build_plugin; end "GStreamer plugin"
fi

begin "build"
copy_project
in_root env QT_PLUGIN_PATH="$plugin_dest" \
    cmake -S /src/orvanta -B /build/orvanta -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANTA_BUILD_TESTS=ON
in_root env QT_PLUGIN_PATH="$plugin_dest" cmake --build /build/orvanta --parallel "$(nproc)"
end "build"
if $prepare_only; then
    printf '%s\n' "${timings[@]}"
    exit 0
fi

begin "tests"
status=0
in_root env QT_PLUGIN_PATH="$plugin_dest" ctest --test-dir /build/orvanta --output-on-failure --timeout 600 \
    "${ctest_args[@]}" || status=$?
end "tests"

echo "== Qt 6.8: times"
printf '%s\n' "${timings[@]}"
printf '%-22s %4d s\n' "total" $((SECONDS - total_started))
exit $status
