# A private nginx for the benchmarks (source this file; needs $vorn).
#
#   nginx_start DIR PROBE SERVER [MAIN]
#
# Writes DIR/nginx.conf for one worker on a free loopback port, with the
# lines SERVER inside its server block and MAIN at the top level, starts
# nginx in the background with everything it writes kept under DIR, and
# returns once it answers PROBE (a path). Sets nginx_port and nginx_pid;
# the caller kills nginx_pid when it is done. NGINX_CONNECTIONS (default
# 1024) is the worker's connection limit.
nginx_start() {
  _dir=$1 _probe=$2 _server=$3 _main=$4
  nginx_port=$("$vorn" -e "const s = require('net').createServer().listen(0,
    '127.0.0.1', () => { console.log(s.address().port); s.close(); });")
  cat > "$_dir/nginx.conf" <<CONF
daemon off;
$_main
worker_processes 1;
pid $_dir/nginx.pid;
error_log $_dir/nginx-error.log;
events { worker_connections ${NGINX_CONNECTIONS:-1024}; }
http {
  access_log off;
  keepalive_requests 1000000;
  client_body_temp_path $_dir;
  proxy_temp_path $_dir;
  fastcgi_temp_path $_dir;
  uwsgi_temp_path $_dir;
  scgi_temp_path $_dir;
  server {
    listen 127.0.0.1:$nginx_port;
    $_server
  }
}
CONF
  nginx -c "$_dir/nginx.conf" -e "$_dir/nginx-error.log" &
  nginx_pid=$!
  while ! curl -s -o /dev/null "http://127.0.0.1:$nginx_port$_probe"; do
    sleep 0.05
  done
}
