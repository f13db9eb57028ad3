#!/bin/bash
# SPDX-License-Identifier: MIT
# vexlor-export as a Slurm job array: each task exports every N-th file of
# one list into one output folder. Make the list once, with absolute paths:
#   find "$PWD/scans" -name '*.bmp' -print0 | sort -z > scans.list
# then submit from the same folder:
#   sbatch vexlor-export-array.sh
# N below must be the array's size (0-3: 4 tasks). A task that is requeued,
# or resubmitted alone after a failure (sbatch --array=2 vexlor-export-array.sh),
# exports the same share again and keeps what it finished before.
#SBATCH --job-name=vexlor-export
#SBATCH --array=0-3
#SBATCH --cpus-per-task=2
#SBATCH --requeue
#SBATCH --open-mode=append
#SBATCH --output=vexlor-export-%A_%a.log
set -euo pipefail
N=4
LIST="${LIST:-$PWD/scans.list}"
OUT="${OUT:-$PWD/out}"
vexlor-export -j "$SLURM_CPUS_PER_TASK" --skip-existing --shard "$SLURM_ARRAY_TASK_ID/$N" \
    -0 --files-from "$LIST" -o "$OUT"
