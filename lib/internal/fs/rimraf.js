'use strict';

// Removal of a file or a whole tree through the public fs functions, with
// retries for the transient failures of busy or crowded file systems.

const {
  ArrayPrototypeForEach,
  ArrayPrototypeMap,
  ArrayPrototypePop,
  ArrayPrototypePush,
  Promise,
  SafeSet,
} = primordials;

const { Buffer } = require('buffer');
// Called through the module object at each use, so that a replaced fs
// function (instrumentation, tests) is the one used.
const fs = require('fs');
const { sep } = require('path');
const { setTimeout } = require('timers');
const { sleep } = require('internal/util');
const notEmptyErrorCodes = new SafeSet(['ENOTEMPTY', 'EEXIST', 'EPERM']);
const retryErrorCodes = new SafeSet(
  ['EBUSY', 'EMFILE', 'ENFILE', 'ENOTEMPTY', 'EPERM']);
const isWindows = process.platform === 'win32';
const epermHandler = isWindows ? fixWinEPERM : _rmdir;
const readdirEncoding = 'buffer';
const separator = Buffer.from(sep);


function rimraf(path, options, callback) {
  let retries = 0;

  _rimraf(path, options, function CB(err) {
    if (err) {
      if (retryErrorCodes.has(err.code) && retries < options.maxRetries) {
        retries++;
        const delay = retries * options.retryDelay;
        return setTimeout(_rimraf, delay, path, options, CB);
      }

      // The file is already gone.
      if (err.code === 'ENOENT')
        err = null;
    }

    callback(err);
  });
}


function _rimraf(path, options, callback) {
  // lstat first: some systems let a privileged user unlink a directory.
  fs.lstat(path, (err, stats) => {
    if (err) {
      if (err.code === 'ENOENT')
        return callback(null);

      // Windows can EPERM on stat.
      if (isWindows && err.code === 'EPERM')
        return fixWinEPERM(path, options, err, callback);
    } else if (stats.isDirectory()) {
      return _rmdir(path, options, err, callback);
    }

    fs.unlink(path, (err) => {
      if (err) {
        if (err.code === 'ENOENT')
          return callback(null);
        if (err.code === 'EISDIR')
          return _rmdir(path, options, err, callback);
        if (err.code === 'EPERM') {
          return epermHandler(path, options, err, callback);
        }
      }

      return callback(err);
    });
  });
}


function _rmdir(path, options, originalErr, callback) {
  fs.rmdir(path, (err) => {
    if (err) {
      if (notEmptyErrorCodes.has(err.code))
        return _rmchildren(path, options, callback);
      if (err.code === 'ENOTDIR')
        return callback(originalErr);
    }

    callback(err);
  });
}


function _rmchildren(path, options, callback) {
  const pathBuf = Buffer.from(path);

  fs.readdir(pathBuf, readdirEncoding, (err, files) => {
    if (err)
      return callback(err);

    let numFiles = files.length;

    if (numFiles === 0)
      return fs.rmdir(path, callback);

    let done = false;

    ArrayPrototypeForEach(files, (child) => {
      const childPath = Buffer.concat([pathBuf, separator, child]);

      rimraf(childPath, options, (err) => {
        if (done)
          return;

        if (err) {
          done = true;
          return callback(err);
        }

        numFiles--;
        if (numFiles === 0)
          fs.rmdir(path, callback);
      });
    });
  });
}


function rimrafPromises(path, options) {
  return new Promise((resolve, reject) => {
    rimraf(path, options, (err) => {
      if (err)
        return reject(err);

      resolve();
    });
  });
}


// Iterative, so that a tree deeper than the script stack allows still goes:
// a directory that is not empty comes back after its children.
function rimrafSync(path, options) {
  const work = [path];
  const childrenGone = [false];
  while (work.length > 0) {
    const current = ArrayPrototypePop(work);
    if (ArrayPrototypePop(childrenGone)) {
      retrySync('rmdirSync', current, options);
      continue;
    }
    const children = removeEntrySync(current, options);
    if (children !== null) {
      ArrayPrototypePush(work, current);
      ArrayPrototypePush(childrenGone, true);
      for (let i = 0; i < children.length; i++) {
        ArrayPrototypePush(work, children[i]);
        ArrayPrototypePush(childrenGone, false);
      }
    }
  }
}

// Removes one file or empty directory; for a directory with entries,
// returns their paths (the caller removes them, then the directory).
function removeEntrySync(path, options) {
  let stats;

  try {
    stats = fs.lstatSync(path);
  } catch (err) {
    if (err.code === 'ENOENT')
      return null;

    // Windows can EPERM on stat.
    if (isWindows && err.code === 'EPERM') {
      fixWinEPERMSync(path, options, err);
      return null;
    }
  }

  try {
    if (stats?.isDirectory())
      return rmdirOrChildrenSync(path, null);
    _unlinkSync(path, options);
    return null;
  } catch (err) {
    if (err.code === 'ENOENT')
      return null;
    if (err.code === 'EPERM') {
      if (isWindows) {
        fixWinEPERMSync(path, options, err);
        return null;
      }
      return rmdirOrChildrenSync(path, err);
    }
    if (err.code !== 'EISDIR')
      throw err;

    return rmdirOrChildrenSync(path, err);
  }
}

// rmdir, or the paths of the entries that keep the directory from going.
function rmdirOrChildrenSync(path, originalErr) {
  try {
    fs.rmdirSync(path);
    return null;
  } catch (err) {
    if (err.code === 'ENOENT')
      return null;
    if (err.code === 'ENOTDIR') {
      throw originalErr || err;
    }
    if (notEmptyErrorCodes.has(err.code)) {
      const pathBuf = Buffer.from(path);
      return ArrayPrototypeMap(fs.readdirSync(pathBuf, readdirEncoding),
                               (child) => Buffer.concat([pathBuf, separator, child]));
    }
    throw originalErr || err;
  }
}


// Runs fs[method](path) up to maxRetries + 1 times; `method` is looked up
// at each use, so a replaced fs function is the one called.
function retrySync(method, path, options) {
  const tries = options.maxRetries + 1;

  for (let i = 1; i <= tries; i++) {
    try {
      return fs[method](path);
    } catch (err) {
      // Only sleep if this is not the last try, and the delay is greater
      // than zero, and an error was encountered that warrants a retry.
      if (retryErrorCodes.has(err.code) &&
          i < tries &&
          options.retryDelay > 0) {
        sleep(i * options.retryDelay);
      } else if (err.code === 'ENOENT') {
        // The file is already gone.
        return;
      } else if (i === tries) {
        throw err;
      }
    }
  }
}


function _unlinkSync(path, options) {
  return retrySync('unlinkSync', path, options);
}


function _rmdirSync(path, options, originalErr) {
  try {
    fs.rmdirSync(path);
  } catch (err) {
    if (err.code === 'ENOENT')
      return;
    if (err.code === 'ENOTDIR') {
      throw originalErr || err;
    }

    if (notEmptyErrorCodes.has(err.code)) {
      // Not empty: remove the children, then retry, since a file system may
      // report the directory busy or not empty for a moment after that.
      const pathBuf = Buffer.from(path);

      ArrayPrototypeForEach(fs.readdirSync(pathBuf, readdirEncoding), (child) => {
        const childPath = Buffer.concat([pathBuf, separator, child]);

        rimrafSync(childPath, options);
      });

      return retrySync('rmdirSync', path, options);
    }

    throw originalErr || err;
  }
}


function fixWinEPERM(path, options, originalErr, callback) {
  fs.chmod(path, 0o666, (err) => {
    if (err)
      return callback(err.code === 'ENOENT' ? null : originalErr);

    fs.stat(path, (err, stats) => {
      if (err)
        return callback(err.code === 'ENOENT' ? null : originalErr);

      if (stats.isDirectory())
        _rmdir(path, options, originalErr, callback);
      else
        fs.unlink(path, callback);
    });
  });
}


function fixWinEPERMSync(path, options, originalErr) {
  try {
    fs.chmodSync(path, 0o666);
  } catch (err) {
    if (err.code === 'ENOENT')
      return;

    throw originalErr;
  }

  let stats;

  try {
    stats = fs.statSync(path, { throwIfNoEntry: false });
  } catch {
    throw originalErr;
  }

  if (stats === undefined) return;

  if (stats.isDirectory())
    _rmdirSync(path, options, originalErr);
  else
    _unlinkSync(path, options);
}


module.exports = { rimraf, rimrafPromises, rimrafSync };
