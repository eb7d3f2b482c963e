// The js102 side of the "lines ready" row: readyLines (ready_lines.js, run
// first) with nothing of the runtime beneath it; prints its seconds.
//   js102 -f ready_lines.js shell.js N
'use strict';
readyLines(+scriptArgs[0], () => performance.now()).then((ms) => print(ms / 1000));
