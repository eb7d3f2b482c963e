# Sourced by the HTTP/2 peer tests: start_nghttpd PROBE ARGS... starts
# `nghttpd --no-tls ARGS... PORT` on a free port, sets $nport and adds the
# server to $pids once PROBE (a path) answers. A port found free can be
# taken by another process's connection before nghttpd binds it, on a busy
# machine, so a server that exits or never answers is tried again on
# another port.
start_nghttpd() {
  local probe=$1 attempt pid
  shift
  for attempt in 1 2 3 4 5; do
    nport=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
    nghttpd --no-tls "$@" "$nport" > /dev/null 2>&1 &
    pid=$!
    for _ in $(seq 100); do
      if curl -s --http2-prior-knowledge -o /dev/null "http://127.0.0.1:$nport$probe" 2>/dev/null; then
        pids+=("$pid")
        return 0
      fi
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill "$pid" 2>/dev/null || true
  done
  echo "FAIL: nghttpd did not start" >&2
  return 1
}
