# shellcheck shell=sh
# What the host asks of the guest, by name (sourced by agent.sh).

# operator_env COMMAND: the command with the operator's environment and nothing else.
operator_env() {
  env -i HOME=/home/operator LANG=C.UTF-8 TERM=xterm PATH=/bin "$@"
}

# plug DEVICE: waits until the device node is there and the operator may
# open it, as a udev rule for the dialout group would allow.
plug() {
  n=100
  while [ ! -c "$1" ] && [ "$n" -gt 0 ]; do usleep 100000; n=$((n - 1)); done
  [ -c "$1" ] || { echo "no $1"; return 1; }
  chown 1000:1000 "$1"
}

# gone DEVICE: waits until the device node has gone.
gone() {
  n=100
  while [ -e "$1" ] && [ "$n" -gt 0 ]; do usleep 100000; n=$((n - 1)); done
  [ ! -e "$1" ]
}

# start NAME DEVICE ARGS: cncsend on the operator's console (ttyS0) as the
# operator, COM1 on DEVICE, in the background; its exit code goes to
# /tmp/NAME.exit. With RECORD set, the run's record goes to /tmp/NAME.log.
start() {
  name=$1 device=$2
  shift 2
  rm -f "/tmp/$name.exit" "/tmp/$name.log"
  stty -F /dev/ttyS0 raw -echo rows 25 cols 80
  printf '\033[H\033[2J' > /dev/ttyS0
  (
    cd /hw && operator_env ${RECORD:+CNCSEND_LOG=/tmp/$name.log} CNCSEND_COM1="$device" \
      /hw/hwtool operator /hw/cncsend "$@" < /dev/ttyS0 > /dev/ttyS0 2>&1
    echo $? > "/tmp/$name.exit"
  ) &
}

# running NAME: whether the run has not ended yet.
running() {
  [ ! -f /tmp/"$1".exit ]
}

# finish NAME [TENTHS]: waits for the run's end and prints its exit code.
finish() {
  n=${2:-600}
  while [ ! -f /tmp/"$1".exit ] && [ "$n" -gt 0 ]; do usleep 100000; n=$((n - 1)); done
  cat /tmp/"$1".exit 2>/dev/null || { echo "still running"; return 1; }
}

# beside DEVICE ARGS: another cncsend on DEVICE as the operator, without
# the console; prints what it said and its exit code.
beside() {
  device=$1
  shift
  (cd /hw && operator_env CNCSEND_COM1="$device" /hw/hwtool operator /hw/cncsend "$@" \
    > /tmp/beside.out 2>&1)
  code=$?
  cat /tmp/beside.out
  echo "@@exit=$code"
}

# holds_port PROGRAM ARGS: a program of the operator's in the background.
holds_port() {
  /hw/hwtool operator "$@" > /tmp/held.out 2>&1 &
  echo "@@pid=$!"
}

# latency DEVICE: the USB adapter's latency timer.
latency() {
  cat /sys/bus/usb-serial/devices/"${1#/dev/}"/latency_timer
}
