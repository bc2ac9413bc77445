#!/usr/bin/env bash
# Runs bench/rounds.sh on an ext4 file system as a user's machine usually
# has it: made with mkfs.ext4's defaults (a journal) on a loop image and
# mounted with the defaults (no discard), in the three situations: fresh
# files with a sync before each run, back to back, and over the last run's
# outputs. The image is made, mounted, and unmounted and removed at the end,
# also when a run fails. Needs root (mount) and e2fsprogs.
#
#   bench/ext4_loop.sh [--image-dir DIR] [--image-size BYTES] [rounds.sh options]
#
# The image lies in DIR (default: the system's temporary folder); it must
# hold the table and every tool's output: by default 6 GiB, sparse.
set -euo pipefail
cd "$(dirname "$0")/.."

imageDir=${TMPDIR:-/tmp}
imageSize=$((6 << 30))
pass=()
while [ $# -gt 0 ]; do
  case "$1" in
    --image-dir) imageDir=$2; shift 2 ;;
    --image-size) imageSize=$2; shift 2 ;;
    *) pass+=("$1"); shift ;;
  esac
done
[ "$(id -u)" = 0 ] || { echo "needs root, to mount the image" >&2; exit 1; }
command -v mkfs.ext4 >/dev/null || { echo "please install: e2fsprogs" >&2; exit 1; }

place=$(mktemp -d -p "$imageDir")
image=$place/ext4.img
mountPoint=$place/mnt
cleanUp() {
  mountpoint -q "$mountPoint" 2>/dev/null && umount "$mountPoint"
  rm -rf "$place"
}
trap cleanUp EXIT
trap 'exit 1' INT TERM
truncate -s "$imageSize" "$image"
mkfs.ext4 -q -F "$image"
mkdir "$mountPoint"
mount -o loop "$image" "$mountPoint"
echo "== $(findmnt -n -o FSTYPE,OPTIONS "$mountPoint")"

for situation in fresh back-to-back over-the-old-output; do
  case "$situation" in
    fresh) extra=() ;;
    back-to-back) extra=(--no-sync) ;;
    over-the-old-output) extra=(--overwrite) ;;
  esac
  echo "== $situation"
  bench/rounds.sh --dir "$mountPoint" "${extra[@]}" "${pass[@]}"
done
