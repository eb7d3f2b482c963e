'use strict';
// Keeps the loop alive while a debugger client talks to the port.
setInterval(() => {}, 1 << 30);
