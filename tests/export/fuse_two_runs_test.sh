#!/bin/bash
# SPDX-License-Identifier: MIT
# Two runs at once into one bindfs mount that forwards locks, the second in a
# PID namespace of its own, on pictures of the same names from two folders:
# every set in the folder is one picture's, whole, as a plain run of that
# picture writes it, and no hidden file is left. Skipped (77) where FUSE or
# the namespace cannot be had.
#   fuse_two_runs_test.sh VEXLOR_EXPORT CLUSTER_FILES
set -euo pipefail
EXPORT="$(realpath "$1")" FILES="$(realpath "$2")"

skip() { echo "SKIPPED: $*"; exit 77; }
command -v bindfs >/dev/null && [ -e /dev/fuse ] || skip "bindfs or /dev/fuse is missing"
unshare --pid --fork true 2>/dev/null || skip "no PID namespace can be made here"

D="$(mktemp -d /tmp/vexlor-fuse-XXXXXX)"
stop() {
  mountpoint -q "$D/fuse" && fusermount -u "$D/fuse"
  rm -rf "$D"
}
trap stop EXIT

# The same forty names twice, as BMP files; the second copies differ in one pixel byte.
"$FILES" make "$D/one" 40 48 32 bmp
"$FILES" make "$D/two" 40 48 32 bmp
for f in "$D"/two/*/*.bmp; do printf '\377' | dd of="$f" bs=1 seek=60 conv=notrunc status=none; done
for run in one two; do "$EXPORT" -j 1 -o "$D/ref-$run" "$D/$run"/a/*.bmp "$D/$run"/b/*.bmp 2>/dev/null; done

mkdir "$D/back" "$D/fuse"
bindfs --multithreaded --enable-lock-forwarding "$D/back" "$D/fuse" || skip "bindfs cannot mount here"
for round in 1 2 3; do
  rm -rf "$D"/back/* "$D"/back/.vexlor-* "$D/expected"
  "$EXPORT" --skip-existing -j 1 -o "$D/fuse" "$D"/one/a/*.bmp "$D"/one/b/*.bmp 2>"$D/said-one" &
  unshare --pid --fork "$EXPORT" --skip-existing -j 1 -o "$D/fuse" "$D"/two/a/*.bmp "$D"/two/b/*.bmp 2>"$D/said-two" || true
  wait || true
  # What the folder must hold: for each set, the files of the picture its record names.
  mkdir "$D/expected"
  sets=0
  for record in "$D"/back/*.set.txt; do
    base="$(basename "$record" .set.txt)"
    if grep -q "^input .* $D/one/" "$record"; then run=one; else run=two; fi
    cp "$D/ref-$run/$base".* "$D/expected/"
    sets=$((sets + 1))
  done
  [ "$sets" -eq 40 ] || { echo "round $round: $sets sets, not 40"; cat "$D/said-one" "$D/said-two"; exit 1; }
  "$FILES" compare "$D/back" "$D/expected" || {
    echo "round $round: a set is not one picture's, whole; what the runs said:"
    cat "$D/said-one" "$D/said-two"
    exit 1
  }
done
echo "three rounds: every set one picture's, whole"
