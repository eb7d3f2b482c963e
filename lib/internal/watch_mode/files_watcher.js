'use strict';

// Watches files and directories and reports a change once per burst of
// file-system events. In filter mode only files a child process reported
// loading count; each such file can belong to owners (the test files that
// loaded it).

const {
  ArrayFrom,
  ArrayIsArray,
  ArrayPrototypePush,
  SafeMap,
  SafeSet,
  StringPrototypeStartsWith,
} = primordials;
const EventEmitter = require('events');
const { readdirSync, statSync, watch } = require('fs');
const { dirname, join, resolve } = require('path');
const { clearTimeout, setTimeout } = require('timers');
const { fileURLToPath } = require('internal/url');
const { TIMEOUT_MAX } = require('internal/timers');
const { kEmptyObject } = require('internal/util');
const { validateNumber, validateOneOf } = require('internal/validators');

const supportsRecursiveWatching = process.platform === 'win32' ||
  process.platform === 'darwin';

function inodeOf(path) {
  return statSync(path, { __proto__: null, throwIfNoEntry: false })?.ino;
}

class FilesWatcher extends EventEmitter {
  #watchers = new SafeMap();
  #filteredFiles = new SafeSet();
  #throttling = new SafeMap();
  #dependencyOwners = new SafeMap();
  #ownerDependencies = new SafeMap();
  #throttle;
  #mode;

  constructor({ throttle = 500, mode = 'filter' } = kEmptyObject) {
    super();

    validateNumber(throttle, 'options.throttle', 0, TIMEOUT_MAX);
    validateOneOf(mode, 'options.mode', ['filter', 'all']);
    this.#throttle = throttle;
    this.#mode = mode;
  }

  #isPathWatched(path) {
    if (this.#watchers.has(path)) {
      return true;
    }

    for (const { 0: watchedPath, 1: watcher } of this.#watchers) {
      if (watcher.recursive && StringPrototypeStartsWith(path, watchedPath)) {
        return true;
      }
    }

    return false;
  }

  #removeWatchedChildren(path) {
    for (const { 0: watchedPath, 1: watcher } of this.#watchers) {
      if (path !== watchedPath && StringPrototypeStartsWith(watchedPath, path)) {
        this.#unwatch(watcher);
        this.#watchers.delete(watchedPath);
      }
    }
  }

  #unwatch(watcher) {
    for (let i = 0; i < watcher.handles.length; i++) {
      watcher.handles[i].removeAllListeners();
      watcher.handles[i].close();
    }
    if (watcher.rearm !== undefined) clearTimeout(watcher.rearm);
  }

  // The changes of one path within the throttle interval are one report,
  // made when the interval ends: a save often truncates and then writes, and
  // a restart at the first event would load the file half written while the
  // later events were dropped.
  #onChange(trigger) {
    if (this.#throttling.has(trigger)) {
      return;
    }
    if (this.#mode === 'filter' && !this.#filteredFiles.has(trigger)) {
      return;
    }
    const owners = this.#dependencyOwners.get(trigger);
    const timer = setTimeout(() => {
      this.#throttling.delete(trigger);
      this.emit('changed', { __proto__: null, owners });
    }, this.#throttle);
    timer.unref();
    this.#throttling.set(trigger, timer);
  }

  get watchedPaths() {
    return ArrayFrom(this.#watchers.keys());
  }

  watchPath(path, recursive = true) {
    if (this.#isPathWatched(path)) {
      return;
    }
    if (recursive && !supportsRecursiveWatching) {
      this.#watchTree(path);
      return;
    }
    const handle = watch(path, { __proto__: null, recursive });
    const watcher = {
      __proto__: null, handles: [handle], recursive, rearm: undefined, ino: inodeOf(path),
    };
    handle.on('change', (eventType, fileName) => {
      this.#onChange(recursive ? resolve(path, fileName ?? '') : path);
      // An editor that saves by replacing the file leaves a watch on the
      // old file: watch the new one instead.
      if (!recursive) this.#rearm(path, watcher);
    });
    this.#watchers.set(path, watcher);
    if (recursive) {
      this.#removeWatchedChildren(path);
    }
  }

  // Where the file system cannot watch a tree, every directory of it gets a
  // watch of its own, and so does each directory made in it later.
  #watchTree(root) {
    if (!statSync(root).isDirectory()) {
      this.watchPath(root, false);
      return;
    }
    const watcher = { __proto__: null, handles: [], recursive: true, rearm: undefined };
    const watchedDirs = new SafeSet();
    const watchDir = (dir) => {
      if (watchedDirs.has(dir)) return;
      let handle;
      try {
        handle = watch(dir);
      } catch {
        // Gone or unreadable: nothing below it to watch.
        return;
      }
      watchedDirs.add(dir);
      ArrayPrototypePush(watcher.handles, handle);
      handle.on('change', (eventType, fileName) => {
        const changed = resolve(dir, fileName ?? '');
        if (eventType === 'rename' && statSync(changed, { __proto__: null, throwIfNoEntry: false })?.isDirectory()) {
          watchDir(changed);
        }
        this.#onChange(changed);
      });
      handle.on('error', () => {});
      let entries = [];
      try {
        entries = readdirSync(dir, { __proto__: null, withFileTypes: true });
      } catch {
        // Unreadable: its own watch is all there is.
      }
      for (let i = 0; i < entries.length; i++) {
        if (entries[i].isDirectory()) watchDir(join(dir, entries[i].name));
      }
    };
    watchDir(root);
    this.#watchers.set(root, watcher);
    this.#removeWatchedChildren(root);
  }

  #rearm(path, watcher) {
    if (watcher.rearm !== undefined) return;
    watcher.rearm = setTimeout(() => {
      watcher.rearm = undefined;
      if (this.#watchers.get(path) !== watcher) return;
      const ino = inodeOf(path);
      if (ino === undefined) {
        this.#rearm(path, watcher);
        return;
      }
      if (ino === watcher.ino) return;
      this.#unwatch(watcher);
      this.#watchers.delete(path);
      try {
        this.watchPath(path, false);
      } catch {
        // Gone again: nothing left to watch.
      }
    }, 50);
    watcher.rearm.unref();
  }

  filterFile(file, owner) {
    if (!file) return;
    if (supportsRecursiveWatching) {
      this.watchPath(dirname(file));
    } else {
      // Without recursive watching each file gets a watch of its own.
      this.watchPath(file, false);
    }
    this.#filteredFiles.add(file);
    if (owner) {
      const owners = this.#dependencyOwners.get(file) ?? new SafeSet();
      const dependencies = this.#ownerDependencies.get(owner) ?? new SafeSet();
      owners.add(owner);
      dependencies.add(file);
      this.#dependencyOwners.set(file, owners);
      this.#ownerDependencies.set(owner, dependencies);
    }
  }

  // A file that cannot be watched (a path the loader only looked for, a
  // URL that is no file) is left out; the others still count.
  #filterReported(files, owner, toPath) {
    if (!ArrayIsArray(files)) return;
    for (let i = 0; i < files.length; i++) {
      try {
        this.filterFile(toPath(files[i]), owner);
      } catch {
        // Not a watchable file.
      }
    }
  }

  watchChildProcessModules(child, key = null) {
    if (this.#mode !== 'filter') {
      return;
    }
    child.on('message', (message) => {
      if (message === null || typeof message !== 'object') return;
      this.#filterReported(message['watch:require'], key, (file) => file);
      this.#filterReported(message['watch:import'], key, fileURLToPath);
    });
  }

  unfilterFilesOwnedBy(owners) {
    owners?.forEach((owner) => {
      this.#ownerDependencies.get(owner)?.forEach((dependency) => {
        this.#filteredFiles.delete(dependency);
        this.#dependencyOwners.delete(dependency);
      });
      this.#filteredFiles.delete(owner);
      this.#dependencyOwners.delete(owner);
      this.#ownerDependencies.delete(owner);
    });
  }

  clearFileFilters() {
    this.#filteredFiles.clear();
  }

  clear() {
    for (const { 1: timer } of this.#throttling) clearTimeout(timer);
    this.#throttling.clear();
    for (const { 1: watcher } of this.#watchers) this.#unwatch(watcher);
    this.#watchers.clear();
    this.#filteredFiles.clear();
    this.#dependencyOwners.clear();
    this.#ownerDependencies.clear();
  }
}

module.exports = { FilesWatcher };
