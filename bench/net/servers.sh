# Servers for bench/net's scripts (source this file after rounds.sh):
#   start_server NAME CMD...   runs CMD (after $on_server, if set) in the
#                   background until the script exits; it must print its
#                   port, which lands in $scratch/NAME.port (its pid in
#                   $scratch/NAME.pid); stops the script if it dies first
# Sets $scratch to a fresh directory, removed on exit with the servers.

scratch=$(mktemp -d "${TMPDIR:-/tmp}/vorn-net.XXXXXX")
pids=""
cleanup() {
  for pid in $pids; do kill "$pid" 2> /dev/null || true; done
  rm -rf "$scratch"
}
trap cleanup EXIT INT TERM

start_server() {
  _name=$1; shift
  $on_server "$@" > "$scratch/$_name.port" &
  echo $! > "$scratch/$_name.pid"
  pids="$pids $!"
  while [ ! -s "$scratch/$_name.port" ]; do
    kill -0 "$!" 2> /dev/null ||
      { echo "$(basename "$0"): the $_name server died" >&2; exit 1; }
    sleep 0.05
  done
}
