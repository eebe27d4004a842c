#!/usr/bin/env bash
# A one-node Slurm cluster of the slurm tests' own, on this machine: munged,
# slurmctld and slurmd started directly (no service manager), each with its
# own key, socket, ports, state, spool, log and pid files under ROOT, so that
# it never meets a Slurm or munge of the machine's, nor the cluster of another
# build tree.
#
#   start ROOT PORT   makes ROOT, picks two free ports from PORT up, starts the
#                     three daemons and waits until a job step runs and hands
#                     back its exit code; writes ROOT/env (SLURM_CONF=...)
#   stop ROOT         stops the daemons and removes ROOT
#   stop-controller ROOT, start-controller ROOT
#                     stop slurmctld (waiting until it has ended) or start it
#                     again (waiting until the node answers)
#
# Where the cluster cannot be had, ROOT/unavailable says why and the tests
# skip with that reason; `start` itself never fails for it.
set -u
action=${1:-}
root=${2:-}
[[ -n $root ]] || { echo "usage: $0 start ROOT PORT | stop ROOT | stop-controller ROOT | start-controller ROOT" >&2; exit 2; }
conf=$root/slurm.conf
export SLURM_CONF=$conf

unavailable() {
  echo "$1" >"$root/unavailable"
  echo "Slurm tests will skip: $1"
  stop_all
  exit 0
}

# Gives up after `seconds` of trying `command...`: 0 once it held, 1 if never.
wait_for() {
  local seconds=$1
  shift
  local end=$((SECONDS + seconds))
  until "$@" >/dev/null 2>&1; do
    ((SECONDS < end)) || return 1
    sleep 0.2
  done
}

stop_pid_file() {
  local file=$1 pid
  [[ -f $file ]] || return 0
  pid=$(cat "$file")
  if [[ -n $pid ]] && kill -TERM "$pid" 2>/dev/null; then
    # Slurm saves its state on the way out; a hung daemon is killed.
    if ! wait_for 20 bash -c "! kill -0 $pid"; then
      kill -KILL "$pid" 2>/dev/null
      wait_for 5 bash -c "! kill -0 $pid"
    fi
  fi
  rm -f "$file"
}

stop_all() {
  stop_pid_file "$root/run/slurmd.pid"
  stop_pid_file "$root/run/slurmctld.pid"
  stop_pid_file "$root/run/munged.pid"
}

# Each daemon in the foreground of a session of its own, in the background
# here: it keeps no descriptor of ctest's, and its pid is the one we stop.
start_daemon() {
  local name=$1
  shift
  setsid "$@" </dev/null >>"$root/log/$name.out" 2>&1 &
  echo $! >"$root/run/$name.pid"
}

port_free() {
  ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

node_idle() {
  [[ $(sinfo -h -N -o %t 2>/dev/null) == idle ]]
}

start_controller() {
  start_daemon slurmctld slurmctld -D -f "$conf"
  wait_for 60 scontrol ping || return 1
  wait_for 60 node_idle
}

case $action in
  start)
    port=${3:?port}
    stop_all 2>/dev/null
    rm -rf "$root"
    mkdir -p "$root"/{munge,state,spool,log,run} || exit 1
    chmod 755 "$root/munge"
    for tool in munged mungekey slurmctld slurmd srun sinfo scontrol; do
      command -v "$tool" >/dev/null ||
        unavailable "$tool is not installed (tools/setup installs munge, slurmctld, slurmd and slurm-client)"
    done

    mungekey --create --keyfile="$root/munge/munge.key" >/dev/null 2>&1 ||
      unavailable "mungekey could not make a key"
    socket=$root/munge/munge.socket
    # --force: munged otherwise refuses a socket folder outside /run.
    start_daemon munged munged --foreground --force --socket="$socket" \
      --key-file="$root/munge/munge.key" --pid-file="$root/munge/munged.pid" \
      --log-file="$root/log/munged.log" --seed-file="$root/munge/seed"
    wait_for 20 test -S "$socket" || unavailable "munged did not start: $(tail -n 3 "$root/log/munged.out" "$root/log/munged.log" 2>/dev/null)"

    while ! { port_free "$port" && port_free $((port + 1)); }; do
      port=$((port + 2))
    done
    node=$(hostname -s)
    cat >"$conf" <<EOF
ClusterName=skorveltest
SlurmctldHost=$node(127.0.0.1)
SlurmctldPort=$port
SlurmdPort=$((port + 1))
# The daemons run as whoever runs the tests; slurmd launches steps as another
# user only as root, which is how CI runs them.
SlurmUser=$(id -un)
SlurmdUser=$(id -un)
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$socket
StateSaveLocation=$root/state
SlurmdSpoolDir=$root/spool
SlurmctldPidFile=$root/run/slurmctld.slurm.pid
SlurmdPidFile=$root/run/slurmd.slurm.pid
SlurmctldLogFile=$root/log/slurmctld.log
SlurmdLogFile=$root/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
SwitchType=switch/none
MpiDefault=none
SchedulerType=sched/backfill
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
ReturnToService=2
# A controller that is down is reported within seconds, not minutes.
MessageTimeout=5
SlurmctldTimeout=10
SlurmdTimeout=30
InactiveLimit=0
KillWait=2
MinJobAge=10
# Four jobs at once on however many cores: the node takes the CPUs it is given.
SlurmdParameters=config_overrides
NodeName=$node NodeAddr=127.0.0.1 CPUs=4 State=UNKNOWN
PartitionName=test Nodes=$node Default=YES MaxTime=INFINITE State=UP OverSubscribe=FORCE:4
EOF
    start_daemon slurmd slurmd -D -f "$conf" -N "$node"
    start_controller ||
      unavailable "the controller or the node did not come up: $(tail -n 5 "$root/log/slurmctld.log" "$root/log/slurmd.log" 2>/dev/null)"

    # The one thing the tests rest on: a job step runs and srun hands back its exit code.
    code=0
    output=$(timeout 60 srun -n1 sh -c 'exit 3' 2>&1) || code=$?
    ((code == 3)) || unavailable "srun gave exit code $code, not the job's 3: $output"
    echo "SLURM_CONF=$conf" >"$root/env"
    echo "Slurm is up: $conf (ports $port and $((port + 1)))"
    ;;
  stop)
    stop_all
    rm -rf "$root"
    ;;
  stop-controller)
    stop_pid_file "$root/run/slurmctld.pid"
    ;;
  start-controller)
    start_controller || { echo "slurmctld did not come back" >&2; exit 1; }
    ;;
  *)
    echo "usage: $0 start ROOT PORT | stop ROOT | stop-controller ROOT | start-controller ROOT" >&2
    exit 2
    ;;
esac
