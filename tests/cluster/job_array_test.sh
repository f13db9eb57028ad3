#!/bin/bash
# SPDX-License-Identifier: MIT
# The shipped job-array script on a real one-node Slurm cluster, started here
# in a temporary folder: one task is requeued while it runs, another's
# exporter is killed outright (SIGKILL) and the task resubmitted alone. Then
# every set is whole, as one plain run writes it, and no temporary file is
# left; once into a local folder and once into a bindfs mount (no O_TMPFILE,
# no RENAME_NOREPLACE). Skipped (77) only where the daemons cannot run.
#   job_array_test.sh VEXLOR_EXPORT JOB_SCRIPT CLUSTER_FILES
set -euo pipefail
EXPORT="$(realpath "$1")" JOB_SCRIPT="$(realpath "$2")" FILES="$(realpath "$3")"

skip() { echo "SKIPPED: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "the cluster's daemons run as root here"
for command in munged mungekey slurmctld slurmd sbatch squeue scontrol; do
  command -v "$command" >/dev/null || skip "$command is missing (scripts/test installs slurm-wlm and munge)"
done

D="$(mktemp -d /tmp/vexlor-slurm-XXXXXX)"
chmod 755 "$D"
PIDS=()
stop() {
  local status=$? pid
  if [ "$status" -ne 0 ] && [ "$status" -ne 77 ]; then
    echo "failed ($status); the cluster's logs:"
    tail -n 20 "$D"/log/* "$D"/work/*.log 2>/dev/null || true
  fi
  [ -n "${SLURM_CONF:-}" ] && scancel --quiet --user=root 2>/dev/null && sleep 1
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
  mountpoint -q "$D/fuse" && fusermount -u "$D/fuse"
  rm -rf "$D"
}
trap stop EXIT

# The cluster: munge with a key of its own, one controller, one node.
mkdir -p "$D/munge" "$D/state" "$D/spool" "$D/log" "$D/work"
chmod 700 "$D/munge"
mungekey -c -k "$D/munge/munge.key"
chmod 711 "$D/munge"  # the socket's folder: clients need to pass through
munged -F -f --key-file="$D/munge/munge.key" --socket="$D/munge/munge.socket.2" --pid-file="$D/munge/munged.pid" \
  --log-file="$D/log/munged.log" --seed-file="$D/munge/munged.seed" >"$D/log/munged.out" 2>&1 &
PIDS+=($!)
host="$(hostname -s)"
port=$((20000 + $$ % 20000 * 2))
cat >"$D/slurm.conf" <<CONF
ClusterName=vexlortest
SlurmctldHost=$host
SlurmUser=root
SlurmdUser=root
SlurmctldPort=$port
SlurmdPort=$((port + 1))
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$D/munge/munge.socket.2,cred_expire=5
StateSaveLocation=$D/state
SlurmdSpoolDir=$D/spool
SlurmctldPidFile=$D/slurmctld.pid
SlurmdPidFile=$D/slurmd.pid
SlurmctldLogFile=$D/log/slurmctld.log
SlurmdLogFile=$D/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
SchedulerType=sched/builtin
SchedulerParameters=sched_interval=1
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
MpiDefault=none
ReturnToService=2
KillWait=2
MinJobAge=600
NodeName=$host CPUs=$(nproc) State=UNKNOWN
PartitionName=batch Nodes=$host Default=YES MaxTime=INFINITE State=UP
CONF
export SLURM_CONF="$D/slurm.conf"
for _ in $(seq 50); do [ -S "$D/munge/munge.socket.2" ] && break; sleep 0.1; done
slurmctld -D -i >"$D/log/slurmctld.out" 2>&1 &
PIDS+=($!)
slurmd -D >"$D/log/slurmd.out" 2>&1 &
PIDS+=($!)
for _ in $(seq 100); do
  sinfo -h -o %t 2>/dev/null | grep -q idle && break
  sleep 0.2
done
sinfo -h -o %t 2>/dev/null | grep -q idle || { tail -5 "$D"/log/*; skip "the one-node cluster did not come up"; }

# Pictures in two folders, and the list as the job script wants it.
"$FILES" make "$D/scans" 40 1200 900
find "$D/scans" -regextype egrep -iregex '.*\.(bmp|png|jpe?g|tiff?|webp)' -print0 | sort -z >"$D/work/scans.list"
plain=$SECONDS
"$EXPORT" -j 2 -0 --files-from "$D/work/scans.list" -o "$D/plain" 2>/dev/null
echo "one plain run of the list: $((SECONDS - plain)) s"
export PATH="$(dirname "$EXPORT"):$PATH"

# Waits until task `$1` of job `$2` is in state `$3` (squeue's %T).
wait_task() {
  for _ in $(seq 600); do
    [ "$(squeue -h -j "$2_$1" -o %T 2>/dev/null | head -1)" = "$3" ] && return 0
    sleep 0.05
  done
  return 1
}
array_done() {
  for _ in $(seq 1200); do
    [ -z "$(squeue -h -j "$1" 2>/dev/null)" ] && return 0
    sleep 0.1
  done
  echo "the array $1 did not end"; squeue; return 1
}

run_array() {  # $1: the output folder
  local out="$1" job pids pid
  cd "$D/work"
  local submitted=$SECONDS
  job=$(OUT="$out" sbatch --parsable --cpus-per-task=1 "$JOB_SCRIPT")
  # Task 1 is requeued while it runs.
  wait_task 1 "$job" RUNNING && scontrol requeue "${job}_1" && echo "requeued task 1 at $((SECONDS - submitted)) s"
  # Task 2's exporter is killed outright, and the task resubmitted alone.
  if wait_task 2 "$job" RUNNING; then
    for _ in $(seq 200); do
      # listpids takes the task's own job id, not the array form.
      pids=$(scontrol listpids "$(squeue -h -j "${job}_2" -o %A 2>/dev/null | head -1 || true)" 2>/dev/null |
        awk 'NR > 1 { print $1 }' || true)
      pid=""
      for p in $pids; do
        if [ "$(ps -o comm= -p "$p" 2>/dev/null || true)" = vexlor-export ]; then pid=$p; fi
      done
      [ -n "$pid" ] && break
      sleep 0.02
    done
    [ -n "$pid" ] && kill -KILL "$pid" && echo "killed task 2's exporter ($pid) at $((SECONDS - submitted)) s"
  fi
  array_done "$job"
  echo "the array ended at $((SECONDS - submitted)) s"
  job=$(N=4 OUT="$out" sbatch --parsable --cpus-per-task=1 --array=2 "$JOB_SCRIPT")
  sleep 3; squeue -h -o "%i %T %r"; scontrol show job "$job" | grep -E "Reason|BeginTime|JobState"
  array_done "$job"
  echo "the array into $out, from its submission to the resubmitted task's end: $((SECONDS - submitted)) s"
  "$FILES" compare "$out" "$D/plain"
}

run_array "$D/work/out"
if command -v bindfs >/dev/null && [ -e /dev/fuse ]; then
  mkdir -p "$D/back" "$D/fuse"
  bindfs "$D/back" "$D/fuse"
  run_array "$D/fuse/out"
else
  echo "bindfs or /dev/fuse missing: the FUSE folder was not tried"
fi
echo "cluster test passed"
