#!/bin/bash
# SPDX-License-Identifier: MIT
# vexlor-export as a Slurm job array: each task exports every N-th file of
# one list into one output folder. Make the list once, with absolute paths:
#   find "$PWD/scans" -regextype egrep -iregex '.*\.(bmp|png|jpe?g|tiff?|webp)' -print0 | sort -z > scans.list
# then submit from the same folder; what follows the script goes to
# vexlor-export (the numbers alone, say):
#   sbatch vexlor-export-array.sh --mode none --stats
# and once every task has ended, one gathering run reads no input whose set
# holds its statistics and writes the table:
#   vexlor-export --mode none --skip-existing --table scans.csv -0 --files-from scans.list -o out
# N is the array's size, read from Slurm; an array that is not 0 to N-1 is
# refused. A task that is requeued exports the same share again and keeps
# what it finished before; to run one task again alone, give N:
#   N=4 sbatch --array=2 vexlor-export-array.sh
#SBATCH --job-name=vexlor-export
#SBATCH --array=0-3
#SBATCH --cpus-per-task=2
#SBATCH --requeue
#SBATCH --open-mode=append
#SBATCH --output=vexlor-export-%A_%a.log
set -euo pipefail
: "${SLURM_ARRAY_TASK_ID:?submit this script with sbatch, as a job array}"
if [ -z "${N:-}" ]; then
  N="$SLURM_ARRAY_TASK_COUNT"
  if [ "$SLURM_ARRAY_TASK_MIN" != 0 ] || [ "$SLURM_ARRAY_TASK_MAX" != $((N - 1)) ]; then
    echo "vexlor-export-array.sh: the array runs tasks $SLURM_ARRAY_TASK_MIN to $SLURM_ARRAY_TASK_MAX of $N, not 0 to $((N - 1));" \
      "to run some tasks again alone, give the whole array's size: N=4 sbatch --array=2 vexlor-export-array.sh" >&2
    exit 2
  fi
fi
LIST="${LIST:-$PWD/scans.list}"
OUT="${OUT:-$PWD/out}"
vexlor-export -j "${SLURM_CPUS_PER_TASK:-1}" --skip-existing --shard "$SLURM_ARRAY_TASK_ID/$N" \
    -0 --files-from "$LIST" -o "$OUT" "$@"
