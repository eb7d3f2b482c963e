#!/usr/bin/env bash
# A trace recorded over the debugging port through the VornTracing domain by
# a front end written with Python's websockets library.
# Usage: test-inspector-tracing-peers.sh VORN FIXTURES
set -euo pipefail

vorn=$1
fixtures=$2/inspector
# Debian's interpreter carries python3-websockets; another python3 on PATH
# may not.
python=/usr/bin/python3
[ -x "$python" ] || python=python3
exec "$python" "$fixtures/tracing_peers.py" "$vorn"
