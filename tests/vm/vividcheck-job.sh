#!/bin/sh
# Runs in the guest (see run-job): two vivid capture devices that share the
# card name "vivid", udev for their links and permissions, then the whole
# window checked against them, then the settings kept with it closed. The
# check's files go to /run/host/out; its Qt Test arguments (test function
# names, ...) come from /run/host/arguments, separated by white space.
set -u
host=/run/host
vivid="n_devs=2 node_types=0x1,0x1"
modprobe vivid $vivid || exit 1
/lib/systemd/systemd-udevd --daemon
udevadm trigger --action=add
udevadm settle
echo "vividcheck-job: kernel $(uname -r), $(nproc) cpus, nodes: $(ls /dev/video* | tr '\n' ' ')"

# The multimedia back end the program itself starts with on Linux (FFmpeg;
# see src/app/main.cpp).
export QT_QPA_PLATFORM=offscreen QT_MEDIA_BACKEND=ffmpeg LC_ALL=C.UTF-8
# Qt 6.4's FFmpeg back end lists every pixel format it meets on the debug
# channel; the check reports on its own ("vividcheck:" lines).
export QT_LOGGING_RULES="default.debug=false"
export XDG_RUNTIME_DIR=/run/user/0
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
# The driver's parameters, for the check's reload of it.
export VIVID_PARAMETERS="$vivid" VIVIDCHECK_KEEP="$host/out"
mkdir -p "$host/out"
cd /tmp
status=0
if [ ! -e "$host/skip-vividcheck" ]; then
    # shellcheck disable=SC2046
    "$host/orvanta_vividcheck" $(cat "$host/arguments" 2>/dev/null) || status=$?
fi
# Settings kept with the window closed, on the devices the vivid check left;
# it starts the program a second time.
if [ -x "$host/orvanta_keepercheck" ]; then
    ORVANTA_PROGRAM="$host/orvanta" "$host/orvanta_keepercheck" || status=$?
fi
exit $status
