#!/usr/bin/env bash
# Prints one line that says when and on what machine a benchmark ran, for
# its figures to carry: the UTC date and time, the processor, the number of
# CPUs, the memory, the kernel, the compiler (the first argument, default
# c++) and the load average when the run starts, since other work on the
# machine changes every time measured.
# Usage: bench/machine.sh [COMPILER]
set -euo pipefail
compiler=${1:-c++}
cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)
memory=$(awk '/^MemTotal:/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo)
printf 'measured %s on %s, %s CPUs, %s of memory, Linux %s, %s; load average %s at the start\n' \
  "$(date -u '+%Y-%m-%d %H:%M UTC')" "${cpu:-an unnamed processor}" "$(nproc)" "$memory" "$(uname -r)" \
  "$("$compiler" --version | head -n 1)" "$(cut -d ' ' -f 1-3 /proc/loadavg)"
