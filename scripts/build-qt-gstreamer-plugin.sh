#!/usr/bin/env bash
# Builds Qt Multimedia's GStreamer back end (the plugin alone) from Debian's
# qt6-multimedia source, for a Debian whose Qt Multimedia ships the FFmpeg back
# end only (Debian 13). The plugin uses Qt Multimedia's private symbols, so the
# source must be of exactly the installed version; it is linked against the
# installed libQt6Multimedia instead of rebuilding the whole module.
#
#   scripts/build-qt-gstreamer-plugin.sh SOURCE BUILD DEST
#
# SOURCE: the unpacked source (apt-get source qt6-multimedia=<installed version>)
# BUILD:  a folder for the build; DEST: where multimedia/libgstreamermediaplugin.so
# goes. Point QT_PLUGIN_PATH at DEST and set QT_MEDIA_BACKEND=gstreamer to use it.
# Needs the source's build dependencies (apt-get build-dep qt6-multimedia) and
# libgstreamer-plugins-bad1.0-dev, which Debian leaves out.
set -euo pipefail

if [[ $# -ne 3 ]]; then
    sed -n '2,14p' "$0" >&2
    exit 2
fi
source_dir=$1
build_dir=$2
dest=$3
jobs=$(nproc)

# Qt's configure warns about parts that do not matter here (FFmpeg, EGL); its
# log is shown only when it fails.
mkdir -p "$build_dir"
if ! cmake -S "$source_dir" -B "$build_dir" -G Ninja -Wno-dev \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_SKIP_BUILD_RPATH=ON \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DFEATURE_gstreamer=ON >"$build_dir/configure.log" 2>&1; then
    cat "$build_dir/configure.log" >&2
    exit 1
fi
if ! grep -qx '#define QT_FEATURE_gstreamer 1' "$build_dir/src/multimedia/qtmultimedia-config_p.h"; then
    echo "Qt's GStreamer feature stayed off: a GStreamer development package is missing." >&2
    exit 1
fi

cd "$build_dir"
plugin_folder=src/plugins/multimedia/gstreamer
library=$(ninja -t targets all | sed -n 's|^\(lib/.*libQt6QGstreamerMediaPluginImpl\.a\):.*|\1|p')
plugin=$(ninja -t targets all | sed -n 's|^\(lib/.*/multimedia/libgstreamermediaplugin\.so\):.*|\1|p')

# Ninja would build and link the whole Qt Multimedia module first (the
# plugin's targets depend on it), so only the steps the plugin needs run:
# the generated headers, moc, each object ("-t commands -s" gives a step's
# own command without what it depends on), the archive and the link.
ninja "$plugin_folder/QGstreamerMediaPluginImplPrivate_sync_headers" \
    "$plugin_folder/QGstreamerMediaPluginImplPrivate_version_script" \
    "$plugin_folder/QGstreamerMediaPlugin_version_script"
run_step() { sh -c "$(ninja -t commands -s "$1")"; }
run_step "$plugin_folder/QGstreamerMediaPluginImplPrivate_autogen/timestamp"
run_step "$plugin_folder/QGstreamerMediaPlugin_autogen/timestamp"
for object in $(ninja -t targets all | sed -n 's|^\([^:]*/QGstreamerMediaPlugin[A-Za-z]*\.dir/[^:]*\.o\):.*|\1|p'); do
    ninja -t commands -s "$object"
done > compile-gstreamer-plugin.txt
xargs -P "$jobs" -d '\n' -n 1 sh -c < compile-gstreamer-plugin.txt
run_step "$library"

# The link names the module's library of this build folder; the installed
# one (the same version and soname) stands in for it.
link=$(ninja -t commands -s "$plugin")
installed=$(readlink -f "/usr/lib/$(gcc -print-multiarch)/libQt6Multimedia.so.6")
for name in $(grep -o '[^ ]*/libQt6Multimedia\.so[.0-9]*' <<<"$link" | sort -u); do
    [[ $name == /* ]] && continue # never the installed library itself
    mkdir -p "$(dirname "$name")"
    ln -sfn "$installed" "$name"
done
sh -c "$link"

mkdir -p "$dest/multimedia"
install -m 0644 "$plugin" "$dest/multimedia/libgstreamermediaplugin.so"
echo "Qt GStreamer plugin: $dest/multimedia/libgstreamermediaplugin.so"
