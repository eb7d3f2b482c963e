'use strict';

const {
  FunctionPrototypeBind,
  StringPrototypeCharCodeAt,
  StringPrototypeLastIndexOf,
  StringPrototypeSlice,
  StringPrototypeToLowerCase,
} = primordials;

const {
  CHAR_UPPERCASE_A,
  CHAR_LOWERCASE_A,
  CHAR_UPPERCASE_Z,
  CHAR_LOWERCASE_Z,
  CHAR_DOT,
  CHAR_FORWARD_SLASH,
  CHAR_BACKWARD_SLASH,
  CHAR_COLON,
  CHAR_QUESTION_MARK,
} = require('internal/constants');
const {
  validateObject,
  validateString,
} = require('internal/validators');

function isPathSeparator(code) {
  return code === CHAR_FORWARD_SLASH || code === CHAR_BACKWARD_SLASH;
}

function isPosixPathSeparator(code) {
  return code === CHAR_FORWARD_SLASH;
}

function isWindowsDeviceRoot(code) {
  return (code >= CHAR_UPPERCASE_A && code <= CHAR_UPPERCASE_Z) ||
         (code >= CHAR_LOWERCASE_A && code <= CHAR_LOWERCASE_Z);
}

// The code of a character as far as normalizing cares: separators and the
// dot keep theirs, anything else is 0. Indexing a string is much cheaper
// here than an uncurried charCodeAt call per character.
function scanCode(ch) {
  if (ch === '/') return CHAR_FORWARD_SLASH;
  if (ch === '\\') return CHAR_BACKWARD_SLASH;
  if (ch === '.') return CHAR_DOT;
  return 0;
}

// The directory the loader resolves in is mostly the one seen last.
let lastResolvedPosixPath;

// Whether an absolute POSIX path is already in resolved form: no empty,
// "." or ".." segment and no trailing separator ("/" itself is).
function isResolvedPosixPath(path) {
  if (path === lastResolvedPosixPath) return true;
  const len = path.length;
  if (len === 0 || path[0] !== '/') return false;
  if (len === 1) return true;
  let start = 1;
  for (let i = 1; i <= len; i++) {
    if (i === len || path[i] === '/') {
      const segment = i - start;
      if (segment === 0) return false;
      if (path[start] === '.' &&
          (segment === 1 || (segment === 2 && path[start + 1] === '.'))) {
        return false;
      }
      start = i + 1;
    }
  }
  lastResolvedPosixPath = path;
  return true;
}

// Where the clean part of a relative POSIX path starts once its leading
// "./" are skipped, or -1 when some later segment would need normalizing
// (empty, ".", ".." or a trailing separator) or nothing is left.
function cleanRelativeStart(path) {
  const len = path.length;
  let start = 0;
  while (start + 1 < len && path[start] === '.' && path[start + 1] === '/')
    start += 2;
  if (start === len || path[start] === '/') return -1;
  let segmentStart = start;
  for (let i = start; i <= len; i++) {
    if (i === len || path[i] === '/') {
      const segment = i - segmentStart;
      if (segment === 0) return -1;
      if (path[segmentStart] === '.' &&
          (segment === 1 || (segment === 2 && path[segmentStart + 1] === '.'))) {
        return -1;
      }
      segmentStart = i + 1;
    }
  }
  return start;
}

// Resolves "." and ".." segments of a path that has no root; the result has
// no leading or trailing separator.
function normalizeString(path, allowAboveRoot, separator, isSeparator) {
  let res = '';
  let lastSegmentLength = 0;
  let lastSlash = -1;
  let dots = 0;
  let code = 0;
  for (let i = 0; i <= path.length; ++i) {
    if (i < path.length)
      code = scanCode(path[i]);
    else if (isSeparator(code))
      break;
    else
      code = CHAR_FORWARD_SLASH;

    if (isSeparator(code)) {
      if (lastSlash === i - 1 || dots === 1) {
        // An empty segment or ".": nothing to add.
      } else if (dots === 2) {
        if (res.length < 2 || lastSegmentLength !== 2 ||
            res[res.length - 1] !== '.' || res[res.length - 2] !== '.') {
          if (res.length > 2) {
            const lastSlashIndex =
              StringPrototypeLastIndexOf(res, separator);
            if (lastSlashIndex === -1) {
              res = '';
              lastSegmentLength = 0;
            } else {
              res = StringPrototypeSlice(res, 0, lastSlashIndex);
              lastSegmentLength =
                res.length - 1 - StringPrototypeLastIndexOf(res, separator);
            }
            lastSlash = i;
            dots = 0;
            continue;
          } else if (res.length !== 0) {
            res = '';
            lastSegmentLength = 0;
            lastSlash = i;
            dots = 0;
            continue;
          }
        }
        if (allowAboveRoot) {
          res += res.length > 0 ? `${separator}..` : '..';
          lastSegmentLength = 2;
        }
      } else {
        if (res.length > 0)
          res += `${separator}${StringPrototypeSlice(path, lastSlash + 1, i)}`;
        else
          res = StringPrototypeSlice(path, lastSlash + 1, i);
        lastSegmentLength = i - lastSlash - 1;
      }
      lastSlash = i;
      dots = 0;
    } else if (code === CHAR_DOT && dots !== -1) {
      ++dots;
    } else {
      dots = -1;
    }
  }
  return res;
}

// normalizeString for POSIX: the same result, but segments that follow one
// another in the input are copied as one slice instead of one each.
function normalizePosixString(path, allowAboveRoot) {
  let res = '';
  // The segments kept since the last change of course: path[runStart, runEnd).
  let runStart = -1;
  let runEnd = -1;
  let lastSegmentLength = 0;
  let lastSlash = -1;
  let dots = 0;
  const len = path.length;
  for (let i = 0; i <= len; ++i) {
    let ch;
    if (i < len) {
      ch = path[i];
    } else if (len > 0 && path[len - 1] === '/') {
      break;
    } else {
      ch = '/';
    }

    if (ch === '/') {
      if (lastSlash === i - 1 || dots === 1) {
        // An empty segment or ".": nothing to add.
      } else if (dots === 2) {
        if (runStart !== -1) {
          const run = StringPrototypeSlice(path, runStart, runEnd);
          res = res.length > 0 ? `${res}/${run}` : run;
          runStart = -1;
        }
        if (res.length < 2 || lastSegmentLength !== 2 ||
            res[res.length - 1] !== '.' || res[res.length - 2] !== '.') {
          if (res.length > 2) {
            const lastSlashIndex = StringPrototypeLastIndexOf(res, '/');
            if (lastSlashIndex === -1) {
              res = '';
              lastSegmentLength = 0;
            } else {
              res = StringPrototypeSlice(res, 0, lastSlashIndex);
              lastSegmentLength =
                res.length - 1 - StringPrototypeLastIndexOf(res, '/');
            }
            lastSlash = i;
            dots = 0;
            continue;
          } else if (res.length !== 0) {
            res = '';
            lastSegmentLength = 0;
            lastSlash = i;
            dots = 0;
            continue;
          }
        }
        if (allowAboveRoot) {
          res += res.length > 0 ? '/..' : '..';
          lastSegmentLength = 2;
        }
      } else {
        if (runStart !== -1 && runEnd === lastSlash) {
          runEnd = i;
        } else {
          if (runStart !== -1) {
            const run = StringPrototypeSlice(path, runStart, runEnd);
            res = res.length > 0 ? `${res}/${run}` : run;
          }
          runStart = lastSlash + 1;
          runEnd = i;
        }
        lastSegmentLength = i - lastSlash - 1;
      }
      lastSlash = i;
      dots = 0;
    } else if (ch === '.' && dots !== -1) {
      ++dots;
    } else {
      dots = -1;
    }
  }
  if (runStart !== -1) {
    const run = StringPrototypeSlice(path, runStart, runEnd);
    res = res.length > 0 ? `${res}/${run}` : run;
  }
  return res;
}

function _format(sep, pathObject) {
  validateObject(pathObject, 'pathObject');
  const dir = pathObject.dir || pathObject.root;
  const base = pathObject.base ||
    `${pathObject.name || ''}${pathObject.ext || ''}`;
  if (!dir) {
    return base;
  }
  return dir === pathObject.root ? `${dir}${base}` : `${dir}${sep}${base}`;
}

// The last component of `path` scanned down to index `start`, without
// `suffix` when it ends with it. Shared by both flavours.
function basenameFrom(path, suffix, start, isSeparator) {
  let end = -1;
  let matchedSlash = true;

  if (suffix !== undefined && suffix.length > 0 &&
      suffix.length <= path.length) {
    if (suffix === path)
      return '';
    let extIdx = suffix.length - 1;
    let firstNonSlashEnd = -1;
    for (let i = path.length - 1; i >= start; --i) {
      const code = StringPrototypeCharCodeAt(path, i);
      if (isSeparator(code)) {
        if (!matchedSlash) {
          start = i + 1;
          break;
        }
      } else {
        if (firstNonSlashEnd === -1) {
          matchedSlash = false;
          firstNonSlashEnd = i + 1;
        }
        if (extIdx >= 0) {
          if (code === StringPrototypeCharCodeAt(suffix, extIdx)) {
            if (--extIdx === -1) {
              end = i;
            }
          } else {
            extIdx = -1;
            end = firstNonSlashEnd;
          }
        }
      }
    }

    // Only separators: no component, as without a suffix.
    if (firstNonSlashEnd === -1)
      return '';
    // A suffix equal to the whole component is kept; a component that is
    // only the tail of a longer suffix ends where the component ends, so
    // trailing separators never leak into the result.
    if (start === end || end === -1)
      end = firstNonSlashEnd;
    return StringPrototypeSlice(path, start, end);
  }

  for (let i = path.length - 1; i >= start; --i) {
    if (isSeparator(StringPrototypeCharCodeAt(path, i))) {
      if (!matchedSlash) {
        start = i + 1;
        break;
      }
    } else if (end === -1) {
      matchedSlash = false;
      end = i + 1;
    }
  }
  if (end === -1)
    return '';
  return StringPrototypeSlice(path, start, end);
}

// Scans the last component of `path` down to index `start`: where it
// starts and ends, its rightmost dot and what lies left of that dot.
function scanLastComponent(path, start, isSeparator, defaultStart = start) {
  let startDot = -1;
  let startPart = defaultStart;
  let end = -1;
  let matchedSlash = true;
  // 0: nothing left of the dot, 1: a dot, -1: a non-dot.
  let preDotState = 0;
  for (let i = path.length - 1; i >= start; --i) {
    const code = StringPrototypeCharCodeAt(path, i);
    if (isSeparator(code)) {
      if (!matchedSlash) {
        startPart = i + 1;
        break;
      }
      continue;
    }
    if (end === -1) {
      matchedSlash = false;
      end = i + 1;
    }
    if (code === CHAR_DOT) {
      if (startDot === -1)
        startDot = i;
      else
        preDotState = 1;
    } else if (startDot !== -1) {
      preDotState = -1;
    }
  }
  return { startDot, startPart, end, preDotState };
}

// True when the scanned component has no extension: no dot, a leading dot
// only, or the component "..".
function hasNoExtension(scan, componentStart) {
  const { startDot, end, preDotState } = scan;
  return startDot === -1 || preDotState === 0 ||
    (preDotState === 1 && startDot === end - 1 &&
     startDot === componentStart + 1);
}

function extnameFrom(path, start, isSeparator) {
  const scan = scanLastComponent(path, start, isSeparator);
  if (scan.end === -1 || hasNoExtension(scan, scan.startPart))
    return '';
  return StringPrototypeSlice(path, scan.startDot, scan.end);
}

// Fills base, name and ext of `ret` from the component [start, end).
function setParsedBase(ret, path, scan, start) {
  if (scan.end === -1)
    return;
  ret.base = StringPrototypeSlice(path, start, scan.end);
  if (hasNoExtension(scan, start)) {
    ret.name = ret.base;
  } else {
    ret.name = StringPrototypeSlice(path, start, scan.startDot);
    ret.ext = StringPrototypeSlice(path, scan.startDot, scan.end);
  }
}

// Matches a UNC root ("\\server\share") at the start of `path`, whose first
// two characters are separators. Returns the index where the share ends and
// the server and share, or null when the pattern is not complete.
function matchUncRoot(path) {
  const len = path.length;
  let j = 2;
  let last = j;
  while (j < len && !isPathSeparator(StringPrototypeCharCodeAt(path, j)))
    j++;
  if (j >= len || j === last)
    return null;
  const server = StringPrototypeSlice(path, last, j);
  last = j;
  while (j < len && isPathSeparator(StringPrototypeCharCodeAt(path, j)))
    j++;
  if (j >= len || j === last)
    return null;
  last = j;
  while (j < len && !isPathSeparator(StringPrototypeCharCodeAt(path, j)))
    j++;
  return {
    end: j,
    device: `\\\\${server}\\${StringPrototypeSlice(path, last, j)}`,
  };
}

function hasDrivePrefix(path) {
  return path.length >= 2 &&
    isWindowsDeviceRoot(StringPrototypeCharCodeAt(path, 0)) &&
    StringPrototypeCharCodeAt(path, 1) === CHAR_COLON;
}

const win32 = {
  resolve(...args) {
    let resolvedDevice = '';
    let resolvedTail = '';
    let resolvedAbsolute = false;

    for (let i = args.length - 1; i >= -1; i--) {
      let path;
      if (i >= 0) {
        path = args[i];
        validateString(path, 'path');
        if (path.length === 0)
          continue;
      } else if (resolvedDevice.length === 0) {
        path = process.cwd();
        validateString(path, 'path');
      } else {
        // The drive's own current directory, kept in "=X:" variables.
        path = process.env[`=${resolvedDevice}`] || process.cwd();
        validateString(path, 'path');
        if (StringPrototypeToLowerCase(StringPrototypeSlice(path, 0, 2)) !==
              StringPrototypeToLowerCase(resolvedDevice) &&
            StringPrototypeCharCodeAt(path, 2) === CHAR_BACKWARD_SLASH) {
          path = `${resolvedDevice}\\`;
        }
      }

      const len = path.length;
      let rootEnd = 0;
      let device = '';
      let isAbsolute = false;
      const code = StringPrototypeCharCodeAt(path, 0);

      if (len === 1) {
        if (isPathSeparator(code)) {
          rootEnd = 1;
          isAbsolute = true;
        }
      } else if (isPathSeparator(code)) {
        isAbsolute = true;
        if (isPathSeparator(StringPrototypeCharCodeAt(path, 1))) {
          const unc = matchUncRoot(path);
          if (unc !== null) {
            device = unc.device;
            rootEnd = unc.end;
          }
        } else {
          rootEnd = 1;
        }
      } else if (hasDrivePrefix(path)) {
        device = StringPrototypeSlice(path, 0, 2);
        rootEnd = 2;
        if (len > 2 && isPathSeparator(StringPrototypeCharCodeAt(path, 2))) {
          isAbsolute = true;
          rootEnd = 3;
        }
      }

      if (device.length > 0) {
        if (resolvedDevice.length > 0) {
          if (StringPrototypeToLowerCase(device) !==
              StringPrototypeToLowerCase(resolvedDevice)) {
            // A path on another device does not take part.
            continue;
          }
        } else {
          resolvedDevice = device;
        }
      }

      if (resolvedAbsolute) {
        if (resolvedDevice.length > 0)
          break;
      } else {
        resolvedTail =
          `${StringPrototypeSlice(path, rootEnd)}\\${resolvedTail}`;
        resolvedAbsolute = isAbsolute;
        if (isAbsolute && resolvedDevice.length > 0)
          break;
      }
    }

    resolvedTail = normalizeString(resolvedTail, !resolvedAbsolute, '\\',
                                   isPathSeparator);

    return resolvedAbsolute ?
      `${resolvedDevice}\\${resolvedTail}` :
      `${resolvedDevice}${resolvedTail}` || '.';
  },

  normalize(path) {
    validateString(path, 'path');
    const len = path.length;
    if (len === 0)
      return '.';
    let rootEnd = 0;
    let device;
    let isAbsolute = false;
    const code = StringPrototypeCharCodeAt(path, 0);

    if (len === 1) {
      return isPosixPathSeparator(code) ? '\\' : path;
    }
    if (isPathSeparator(code)) {
      isAbsolute = true;
      if (isPathSeparator(StringPrototypeCharCodeAt(path, 1))) {
        const unc = matchUncRoot(path);
        if (unc !== null) {
          if (unc.end === len) {
            // Only the UNC root: it names a directory.
            return `${unc.device}\\`;
          }
          device = unc.device;
          rootEnd = unc.end;
        }
      } else {
        rootEnd = 1;
      }
    } else if (hasDrivePrefix(path)) {
      device = StringPrototypeSlice(path, 0, 2);
      rootEnd = 2;
      if (len > 2 && isPathSeparator(StringPrototypeCharCodeAt(path, 2))) {
        isAbsolute = true;
        rootEnd = 3;
      }
    }

    let tail = rootEnd < len ?
      normalizeString(StringPrototypeSlice(path, rootEnd), !isAbsolute, '\\',
                      isPathSeparator) :
      '';
    if (tail.length === 0 && !isAbsolute)
      tail = '.';
    if (tail.length > 0 &&
        isPathSeparator(StringPrototypeCharCodeAt(path, len - 1)))
      tail += '\\';
    if (device === undefined) {
      return isAbsolute ? `\\${tail}` : tail;
    }
    return isAbsolute ? `${device}\\${tail}` : `${device}${tail}`;
  },

  isAbsolute(path) {
    validateString(path, 'path');
    const len = path.length;
    if (len === 0)
      return false;
    const code = StringPrototypeCharCodeAt(path, 0);
    return isPathSeparator(code) ||
      (len > 2 && hasDrivePrefix(path) &&
       isPathSeparator(StringPrototypeCharCodeAt(path, 2)));
  },

  join(...args) {
    if (args.length === 0)
      return '.';

    let joined;
    let firstPart;
    for (let i = 0; i < args.length; ++i) {
      const arg = args[i];
      validateString(arg, 'path');
      if (arg.length > 0) {
        if (joined === undefined)
          joined = firstPart = arg;
        else
          joined += `\\${arg}`;
      }
    }

    if (joined === undefined)
      return '.';

    // Joining must not turn a plain path into a UNC one (e.g. "/" and
    // "//server"): only a first argument written as "\\x" keeps two leading
    // separators; otherwise a run of two or more becomes one.
    let needsReplace = true;
    let slashCount = 0;
    if (isPathSeparator(StringPrototypeCharCodeAt(firstPart, 0))) {
      ++slashCount;
      const firstLen = firstPart.length;
      if (firstLen > 1 &&
          isPathSeparator(StringPrototypeCharCodeAt(firstPart, 1))) {
        ++slashCount;
        if (firstLen > 2) {
          if (isPathSeparator(StringPrototypeCharCodeAt(firstPart, 2)))
            ++slashCount;
          else
            needsReplace = false;
        }
      }
    }
    if (needsReplace) {
      while (slashCount < joined.length &&
             isPathSeparator(StringPrototypeCharCodeAt(joined, slashCount))) {
        slashCount++;
      }
      if (slashCount >= 2)
        joined = `\\${StringPrototypeSlice(joined, slashCount)}`;
    }

    return win32.normalize(joined);
  },

  relative(from, to) {
    validateString(from, 'from');
    validateString(to, 'to');

    if (from === to)
      return '';

    const fromOrig = win32.resolve(from);
    const toOrig = win32.resolve(to);

    if (fromOrig === toOrig)
      return '';

    from = StringPrototypeToLowerCase(fromOrig);
    to = StringPrototypeToLowerCase(toOrig);

    if (from === to)
      return '';

    let fromStart = 0;
    while (fromStart < from.length &&
           StringPrototypeCharCodeAt(from, fromStart) === CHAR_BACKWARD_SLASH) {
      fromStart++;
    }
    let fromEnd = from.length;
    while (fromEnd - 1 > fromStart &&
           StringPrototypeCharCodeAt(from, fromEnd - 1) ===
             CHAR_BACKWARD_SLASH) {
      fromEnd--;
    }
    const fromLen = fromEnd - fromStart;

    let toStart = 0;
    while (toStart < to.length &&
           StringPrototypeCharCodeAt(to, toStart) === CHAR_BACKWARD_SLASH) {
      toStart++;
    }
    let toEnd = to.length;
    while (toEnd - 1 > toStart &&
           StringPrototypeCharCodeAt(to, toEnd - 1) === CHAR_BACKWARD_SLASH) {
      toEnd--;
    }
    const toLen = toEnd - toStart;

    const length = fromLen < toLen ? fromLen : toLen;
    let lastCommonSep = -1;
    let i = 0;
    for (; i < length; i++) {
      const fromCode = StringPrototypeCharCodeAt(from, fromStart + i);
      if (fromCode !== StringPrototypeCharCodeAt(to, toStart + i))
        break;
      else if (fromCode === CHAR_BACKWARD_SLASH)
        lastCommonSep = i;
    }

    if (i !== length) {
      // Nothing in common, not even the root: no relative path exists.
      if (lastCommonSep === -1)
        return toOrig;
    } else {
      if (toLen > length) {
        if (StringPrototypeCharCodeAt(to, toStart + i) ===
            CHAR_BACKWARD_SLASH) {
          // `from` is the exact base path of `to`.
          return StringPrototypeSlice(toOrig, toStart + i + 1);
        }
        if (i === 2) {
          // `from` is a drive root ("c:").
          return StringPrototypeSlice(toOrig, toStart + i);
        }
      }
      if (fromLen > length) {
        if (StringPrototypeCharCodeAt(from, fromStart + i) ===
            CHAR_BACKWARD_SLASH) {
          lastCommonSep = i;
        } else if (i === 2) {
          // `to` is a drive root.
          lastCommonSep = 3;
        }
      }
      if (lastCommonSep === -1)
        lastCommonSep = 0;
    }

    let out = '';
    for (i = fromStart + lastCommonSep + 1; i <= fromEnd; ++i) {
      if (i === fromEnd ||
          StringPrototypeCharCodeAt(from, i) === CHAR_BACKWARD_SLASH) {
        out += out.length === 0 ? '..' : '\\..';
      }
    }

    toStart += lastCommonSep;

    if (out.length > 0)
      return `${out}${StringPrototypeSlice(toOrig, toStart, toEnd)}`;

    if (StringPrototypeCharCodeAt(toOrig, toStart) === CHAR_BACKWARD_SLASH)
      ++toStart;
    return StringPrototypeSlice(toOrig, toStart, toEnd);
  },

  toNamespacedPath(path) {
    if (typeof path !== 'string' || path.length === 0)
      return path;

    const resolvedPath = win32.resolve(path);

    if (resolvedPath.length <= 2)
      return path;

    if (StringPrototypeCharCodeAt(resolvedPath, 0) === CHAR_BACKWARD_SLASH) {
      if (StringPrototypeCharCodeAt(resolvedPath, 1) === CHAR_BACKWARD_SLASH) {
        const code = StringPrototypeCharCodeAt(resolvedPath, 2);
        // "\\?\" and "\\.\" paths are namespaced already.
        if (code !== CHAR_QUESTION_MARK && code !== CHAR_DOT) {
          return `\\\\?\\UNC\\${StringPrototypeSlice(resolvedPath, 2)}`;
        }
      }
    } else if (hasDrivePrefix(resolvedPath) &&
               StringPrototypeCharCodeAt(resolvedPath, 2) ===
                 CHAR_BACKWARD_SLASH) {
      return `\\\\?\\${resolvedPath}`;
    }

    return path;
  },

  dirname(path) {
    validateString(path, 'path');
    const len = path.length;
    if (len === 0)
      return '.';
    let rootEnd = -1;
    let offset = 0;
    const code = StringPrototypeCharCodeAt(path, 0);

    if (len === 1) {
      return isPathSeparator(code) ? path : '.';
    }

    if (isPathSeparator(code)) {
      rootEnd = offset = 1;
      if (isPathSeparator(StringPrototypeCharCodeAt(path, 1))) {
        const unc = matchUncRoot(path);
        if (unc !== null) {
          if (unc.end === len) {
            // Only the UNC root: it is its own directory.
            return path;
          }
          rootEnd = offset = unc.end + 1;
        }
      }
    } else if (hasDrivePrefix(path)) {
      rootEnd =
        len > 2 && isPathSeparator(StringPrototypeCharCodeAt(path, 2)) ? 3 : 2;
      offset = rootEnd;
    }

    let end = -1;
    let matchedSlash = true;
    for (let i = len - 1; i >= offset; --i) {
      if (isPathSeparator(StringPrototypeCharCodeAt(path, i))) {
        if (!matchedSlash) {
          end = i;
          break;
        }
      } else {
        matchedSlash = false;
      }
    }

    if (end === -1) {
      if (rootEnd === -1)
        return '.';
      end = rootEnd;
    }
    return StringPrototypeSlice(path, 0, end);
  },

  basename(path, suffix) {
    if (suffix !== undefined)
      validateString(suffix, 'ext');
    validateString(path, 'path');
    // A drive prefix never belongs to the name.
    const start = hasDrivePrefix(path) ? 2 : 0;
    return basenameFrom(path, suffix, start, isPathSeparator);
  },

  extname(path) {
    validateString(path, 'path');
    const start = hasDrivePrefix(path) ? 2 : 0;
    return extnameFrom(path, start, isPathSeparator);
  },

  format: FunctionPrototypeBind(_format, null, '\\'),

  parse(path) {
    validateString(path, 'path');
    const ret = { root: '', dir: '', base: '', ext: '', name: '' };
    const len = path.length;
    if (len === 0)
      return ret;

    let rootEnd = 0;
    const code = StringPrototypeCharCodeAt(path, 0);

    if (len === 1) {
      if (isPathSeparator(code)) {
        ret.root = ret.dir = path;
      } else {
        ret.base = ret.name = path;
      }
      return ret;
    }

    if (isPathSeparator(code)) {
      rootEnd = 1;
      if (isPathSeparator(StringPrototypeCharCodeAt(path, 1))) {
        const unc = matchUncRoot(path);
        if (unc !== null)
          rootEnd = unc.end === len ? unc.end : unc.end + 1;
      }
    } else if (hasDrivePrefix(path)) {
      if (len === 2) {
        ret.root = ret.dir = path;
        return ret;
      }
      rootEnd = 2;
      if (isPathSeparator(StringPrototypeCharCodeAt(path, 2))) {
        if (len === 3) {
          ret.root = ret.dir = path;
          return ret;
        }
        rootEnd = 3;
      }
    }
    if (rootEnd > 0)
      ret.root = StringPrototypeSlice(path, 0, rootEnd);

    const scan = scanLastComponent(path, rootEnd, isPathSeparator);
    setParsedBase(ret, path, scan, scan.startPart);

    if (scan.startPart > 0 && scan.startPart !== rootEnd)
      ret.dir = StringPrototypeSlice(path, 0, scan.startPart - 1);
    else
      ret.dir = ret.root;

    return ret;
  },

  sep: '\\',
  delimiter: ';',
  win32: null,
  posix: null,
};

const posix = {
  // `arguments` read by index only: a rest array would be made per call.
  resolve() {
    const args = arguments;
    // The loader resolves many paths that are already absolute and clean.
    if (args.length === 1 && typeof args[0] === 'string' &&
        isResolvedPosixPath(args[0])) {
      return args[0];
    }
    // And a clean directory joined with a plain relative name.
    if (args.length === 2 && typeof args[0] === 'string' &&
        typeof args[1] === 'string' && args[1][0] !== '/' &&
        isResolvedPosixPath(args[0])) {
      const start = cleanRelativeStart(args[1]);
      if (start !== -1) {
        const tail = start === 0 ? args[1] : StringPrototypeSlice(args[1], start);
        return args[0].length === 1 ? '/' + tail : args[0] + '/' + tail;
      }
    }
    let resolvedPath = '';
    let resolvedAbsolute = false;

    for (let i = args.length - 1; i >= -1 && !resolvedAbsolute; i--) {
      const path = i >= 0 ? args[i] : process.cwd();
      validateString(path, 'path');

      if (path.length === 0) {
        continue;
      }

      resolvedPath = `${path}/${resolvedPath}`;
      resolvedAbsolute =
        StringPrototypeCharCodeAt(path, 0) === CHAR_FORWARD_SLASH;
    }

    resolvedPath = normalizePosixString(resolvedPath, !resolvedAbsolute);

    if (resolvedAbsolute) {
      return `/${resolvedPath}`;
    }
    return resolvedPath.length > 0 ? resolvedPath : '.';
  },

  normalize(path) {
    validateString(path, 'path');

    if (path.length === 0)
      return '.';

    const isAbsolute =
      StringPrototypeCharCodeAt(path, 0) === CHAR_FORWARD_SLASH;
    const trailingSeparator =
      StringPrototypeCharCodeAt(path, path.length - 1) === CHAR_FORWARD_SLASH;

    path = normalizePosixString(path, !isAbsolute);

    if (path.length === 0) {
      if (isAbsolute)
        return '/';
      return trailingSeparator ? './' : '.';
    }
    if (trailingSeparator)
      path += '/';

    return isAbsolute ? `/${path}` : path;
  },

  isAbsolute(path) {
    // The validator's wrapper costs more than these tests: it is called
    // only to throw.
    if (typeof path !== 'string')
      validateString(path, 'path');
    return path.length > 0 && path[0] === '/';
  },

  join(...args) {
    if (args.length === 0)
      return '.';
    let joined;
    for (let i = 0; i < args.length; ++i) {
      const arg = args[i];
      validateString(arg, 'path');
      if (arg.length > 0) {
        if (joined === undefined)
          joined = arg;
        else
          joined += `/${arg}`;
      }
    }
    if (joined === undefined)
      return '.';
    return posix.normalize(joined);
  },

  relative(from, to) {
    validateString(from, 'from');
    validateString(to, 'to');

    if (from === to)
      return '';

    from = posix.resolve(from);
    to = posix.resolve(to);

    if (from === to)
      return '';

    // Both are absolute: compare after the leading "/".
    const fromStart = 1;
    const fromEnd = from.length;
    const fromLen = fromEnd - fromStart;
    const toStart = 1;
    const toLen = to.length - toStart;

    const length = fromLen < toLen ? fromLen : toLen;
    let lastCommonSep = -1;
    let i = 0;
    for (; i < length; i++) {
      const fromCode = StringPrototypeCharCodeAt(from, fromStart + i);
      if (fromCode !== StringPrototypeCharCodeAt(to, toStart + i))
        break;
      else if (fromCode === CHAR_FORWARD_SLASH)
        lastCommonSep = i;
    }
    if (i === length) {
      if (toLen > length) {
        if (StringPrototypeCharCodeAt(to, toStart + i) === CHAR_FORWARD_SLASH) {
          // `from` is the exact base path of `to`.
          return StringPrototypeSlice(to, toStart + i + 1);
        }
        if (i === 0) {
          // `from` is the root.
          return StringPrototypeSlice(to, toStart + i);
        }
      } else if (fromLen > length) {
        if (StringPrototypeCharCodeAt(from, fromStart + i) ===
            CHAR_FORWARD_SLASH) {
          // `to` is the exact base path of `from`.
          lastCommonSep = i;
        } else if (i === 0) {
          // `to` is the root.
          lastCommonSep = 0;
        }
      }
    }

    let out = '';
    for (i = fromStart + lastCommonSep + 1; i <= fromEnd; ++i) {
      if (i === fromEnd ||
          StringPrototypeCharCodeAt(from, i) === CHAR_FORWARD_SLASH) {
        out += out.length === 0 ? '..' : '/..';
      }
    }

    return `${out}${StringPrototypeSlice(to, toStart + lastCommonSep)}`;
  },

  toNamespacedPath(path) {
    // POSIX paths have no namespaces.
    return path;
  },

  dirname(path) {
    if (typeof path !== 'string')
      validateString(path, 'path');
    if (path.length === 0)
      return '.';
    const hasRoot = path[0] === '/';
    let end = -1;
    let matchedSlash = true;
    for (let i = path.length - 1; i >= 1; --i) {
      if (path[i] === '/') {
        if (!matchedSlash) {
          end = i;
          break;
        }
      } else {
        matchedSlash = false;
      }
    }

    if (end === -1)
      return hasRoot ? '/' : '.';
    if (hasRoot && end === 1)
      return '//';
    return StringPrototypeSlice(path, 0, end);
  },

  basename(path, suffix) {
    if (suffix !== undefined)
      validateString(suffix, 'ext');
    if (typeof path !== 'string')
      validateString(path, 'path');
    if (suffix !== undefined)
      return basenameFrom(path, suffix, 0, isPosixPathSeparator);
    // The loader asks this for every module: plain indexing.
    let start = 0;
    let end = -1;
    for (let i = path.length - 1; i >= 0; --i) {
      if (path[i] === '/') {
        if (end !== -1) {
          start = i + 1;
          break;
        }
      } else if (end === -1) {
        end = i + 1;
      }
    }
    if (end === -1)
      return '';
    return StringPrototypeSlice(path, start, end);
  },

  extname(path) {
    validateString(path, 'path');
    return extnameFrom(path, 0, isPosixPathSeparator);
  },

  format: FunctionPrototypeBind(_format, null, '/'),

  parse(path) {
    validateString(path, 'path');

    const ret = { root: '', dir: '', base: '', ext: '', name: '' };
    if (path.length === 0)
      return ret;
    const isAbsolute =
      StringPrototypeCharCodeAt(path, 0) === CHAR_FORWARD_SLASH;
    if (isAbsolute)
      ret.root = '/';

    // The root is not scanned, yet a component it precedes counts as
    // starting at 0 (no separator found).
    const scan = scanLastComponent(path, isAbsolute ? 1 : 0,
                                   isPosixPathSeparator, 0);
    // The component of an absolute path starts after the root; its ".."
    // test uses that start too, so parse agrees with extname.
    const start = scan.startPart === 0 && isAbsolute ? 1 : scan.startPart;
    setParsedBase(ret, path, scan, start);

    if (scan.startPart > 0)
      ret.dir = StringPrototypeSlice(path, 0, scan.startPart - 1);
    else if (isAbsolute)
      ret.dir = '/';

    return ret;
  },

  sep: '/',
  delimiter: ':',
  win32: null,
  posix: null,
};

posix.win32 = win32.win32 = win32;
posix.posix = win32.posix = posix;

// Kept for callers that predate toNamespacedPath.
win32._makeLong = win32.toNamespacedPath;
posix._makeLong = posix.toNamespacedPath;

module.exports = process.platform === 'win32' ? win32 : posix;
