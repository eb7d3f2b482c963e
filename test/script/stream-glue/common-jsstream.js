'use strict';
// A JSStream handle owned by a Duplex, wired the way socket owners wire
// their native handles for the stream glue.

const { Duplex } = require('stream');
const { JSStream } = require('internal/test/binding').internalBinding('js_stream');
const { owner_symbol } = require('internal/async_hooks').symbols;
const {
  kHandle, kUpdateTimer, kAfterAsyncWrite, onStreamRead,
} = require('internal/stream_base_commons');

// `events` records what the glue tells the owner.
function makeOwned(duplexOptions = {}) {
  const handle = new JSStream();
  const events = [];
  const owner = new Duplex({
    read() {},
    write(chunk, encoding, cb) { cb(); },
    ...duplexOptions,
  });
  owner[kHandle] = handle;
  owner[kUpdateTimer] = () => events.push('timer');
  owner[kAfterAsyncWrite] = (req) => events.push(['afterWrite', req]);
  handle[owner_symbol] = owner;
  handle.onread = onStreamRead;
  return { handle, owner, events };
}

module.exports = { makeOwned, JSStream };
