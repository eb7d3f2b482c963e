#!/usr/bin/env bash
# The debugging port against a debugger client written with Python's
# websockets library and curl: discovery documents, breakpoints, stepping,
# evaluation on a frame, two sessions, the pause on start of CommonJS, ES
# module and --eval entries, the wait for the debugger at exit, and a
# worker reached through the port.
# Usage: test-inspector-peers.sh VORN FIXTURES
set -euo pipefail

vorn=$1
fixtures=$2/inspector
# Debian's interpreter carries python3-websockets; another python3 on PATH
# may not.
python=/usr/bin/python3
[ -x "$python" ] || python=python3
exec "$python" "$fixtures/inspector_peers.py" "$vorn"
