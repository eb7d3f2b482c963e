'use strict';

// Main-thread behaviour of `process`: stdio over the real descriptors and
// signal watching.

const rawMethods = internalBinding('process_methods');

process._debugProcess = rawMethods._debugProcess;
process._debugEnd = rawMethods._debugEnd;

// Kept as no-ops for programs that still call them.
process._startProfilerIdleNotifier = () => {};
process._stopProfilerIdleNotifier = () => {};

require('internal/process/per_thread').defineStdio(getStdout, getStdin, getStderr);

// Signals are watched only while they have listeners.
const {
  startListeningIfSignal,
  stopListeningIfSignal,
} = require('internal/process/signal');
process.on('newListener', startListeningIfSignal);
process.on('removeListener', stopListeningIfSignal);

let stdin;
let stdout;
let stderr;

const { guessHandleType } = internalBinding('util');

// The IPC channel's handle when the channel sits on `fd`: libuv refuses to
// open one descriptor twice.
function channelHandleOn(fd) {
  if (process.channel?.fd !== fd) return undefined;
  const { kChannelHandle } = require('internal/child_process');
  return process[kChannelHandle];
}

function createWritableStdioStream(fd) {
  let stream;
  switch (guessHandleType(fd)) {
    case 'TTY': {
      const tty = require('tty');
      stream = new tty.WriteStream(fd);
      stream._type = 'tty';
      break;
    }

    case 'FILE': {
      const SyncWriteStream = require('internal/fs/sync_write_stream');
      stream = new SyncWriteStream(fd, { autoClose: false });
      stream._type = 'fs';
      break;
    }

    case 'PIPE':
    case 'TCP': {
      const net = require('net');
      const handle = channelHandleOn(fd);
      stream = new net.Socket({
        handle,
        fd: handle === undefined ? fd : undefined,
        readable: false,
        writable: true,
      });
      stream._type = 'pipe';
      break;
    }

    default: {
      // An unknown descriptor type: output is discarded.
      const { Writable } = require('stream');
      stream = new Writable({
        write(buf, enc, cb) {
          cb();
        },
      });
    }
  }

  stream.fd = fd;
  stream._isStdio = true;

  return stream;
}

function dummyDestroy(err, cb) {
  cb(err);
  this._undestroy();

  // We need to emit 'close' anyway so that the closing
  // of the stream is observable. We just make sure we
  // are not going to do it twice.
  // The 'close' event is needed so that finished and
  // pipeline work correctly.
  if (!this._writableState.emitClose) {
    process.nextTick(() => {
      this.emit('close');
    });
  }
}

function refreshStdoutOnSigWinch() {
  stdout._refreshSize();
}

function refreshStderrOnSigWinch() {
  stderr._refreshSize();
}

// While a startup snapshot is being built, a created stream is torn down
// before serialising, so that it is made again lazily after the snapshot
// loads (its descriptor may be another kind then).
function onSnapshotSerialize(callback) {
  if (!internalBinding('mksnapshot').isBuildingSnapshot()) return;
  const { namespace } = require('internal/v8/startup_snapshot');
  if (namespace.isBuildingSnapshot())
    namespace.addSerializeCallback(callback);
}

function getStdout() {
  if (stdout) return stdout;
  stdout = createWritableStdioStream(1);
  stdout.destroySoon = stdout.destroy;
  // Override _destroy so that the fd is never actually closed.
  const realDestroy = stdout._destroy;
  stdout._destroy = dummyDestroy;
  if (stdout.isTTY) {
    process.on('SIGWINCH', refreshStdoutOnSigWinch);
  }
  onSnapshotSerialize(() => {
    stdout._destroy = realDestroy;
    stdout.destroy();
    process.removeListener('SIGWINCH', refreshStdoutOnSigWinch);
    stdout = undefined;
  });
  return stdout;
}

function getStderr() {
  if (stderr) return stderr;
  stderr = createWritableStdioStream(2);
  stderr.destroySoon = stderr.destroy;
  // Override _destroy so that the fd is never actually closed.
  const realDestroy = stderr._destroy;
  stderr._destroy = dummyDestroy;
  if (stderr.isTTY) {
    process.on('SIGWINCH', refreshStderrOnSigWinch);
  }
  onSnapshotSerialize(() => {
    stderr._destroy = realDestroy;
    stderr.destroy();
    process.removeListener('SIGWINCH', refreshStderrOnSigWinch);
    stderr = undefined;
  });
  return stderr;
}

function getStdin() {
  if (stdin) return stdin;
  const fd = 0;

  switch (guessHandleType(fd)) {
    case 'TTY': {
      const tty = require('tty');
      stdin = new tty.ReadStream(fd);
      break;
    }

    case 'FILE': {
      const fs = require('fs');
      stdin = new fs.ReadStream(null, { fd: fd, autoClose: false });
      break;
    }

    case 'PIPE':
    case 'TCP': {
      const net = require('net');
      stdin = new net.Socket({
        handle: process.channel?.fd === fd ? process.channel : undefined,
        fd: process.channel?.fd === fd ? undefined : fd,
        readable: true,
        writable: false,
        manualStart: true,
      });
      // Make sure the stdin can't be `.end()`-ed
      stdin._writableState.ended = true;
      break;
    }

    default: {
      // An unknown descriptor type: an input that is already at its end.
      const { Readable } = require('stream');
      stdin = new Readable({ read() {} });
      stdin.push(null);
    }
  }

  // For supporting legacy API we put the FD here.
  stdin.fd = fd;

  // stdin starts paused: stop the handle so that it reads nothing until
  // it is used.
  if (stdin._handle && stdin._handle.readStop) {
    stdin._handle.reading = false;
    stdin._readableState.reading = false;
    stdin._handle.readStop();
  }

  // A paused stdin stops reading one tick later, so the process can end.
  const stream = stdin;
  stream.on('pause', () => {
    process.nextTick(onpause);
  });
  function onpause() {
    if (!stream._handle)
      return;
    if (stream._handle.reading && !stream.readableFlowing) {
      stream._readableState.reading = false;
      stream._handle.reading = false;
      stream._handle.readStop();
    }
  }

  onSnapshotSerialize(() => {
    stream.destroy();
    stdin = undefined;
  });

  return stdin;
}

// Used by internal tests.
rawMethods.resetStdioForTesting = function() {
  stdin = undefined;
  stdout = undefined;
  stderr = undefined;
};
