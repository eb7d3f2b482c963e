'use strict';

const {
  ArrayPrototypePush,
  ReflectApply,
  SafeArrayIterator,
  Float64Array,
  NumberParseInt,
  ObjectDefineProperties,
  StringPrototypeEndsWith,
  StringPrototypeSlice,
  SymbolToPrimitive,
} = primordials;

const { safeGetenv } = internalBinding('credentials');
const constants = internalBinding('constants').os;
const {
  codes: {
    ERR_SYSTEM_ERROR,
  },
  hideStackFrames,
} = require('internal/errors');
const {
  validateInt32,
} = require('internal/validators');

const {
  getCPUs,
  getFreeMem,
  getHomeDirectory: _getHomeDirectory,
  getHostname: _getHostname,
  getInterfaceAddresses: _getInterfaceAddresses,
  getLoadAvg,
  getPriority: _getPriority,
  getOSInformation: _getOSInformation,
  getTotalMem,
  getUserInfo,
  getUptime: _getUptime,
  isBigEndian,
  setPriority: _setPriority,
} = internalBinding('os');

// Calls `fn` with a fresh context object; an undefined result means the
// context describes a failed system call.
function getCheckedFunction(fn) {
  return hideStackFrames(function checkError(...args) {
    const ctx = {};
    const ret = ReflectApply(fn, undefined, [...new SafeArrayIterator(args), ctx]);
    if (ret === undefined) {
      throw new ERR_SYSTEM_ERROR(ctx);
    }
    return ret;
  });
}

const {
  0: type,
  1: version,
  2: release,
  3: machine,
} = _getOSInformation();

const getHomeDirectory = getCheckedFunction(_getHomeDirectory);
const getHostname = getCheckedFunction(_getHostname);
const getInterfaceAddresses = getCheckedFunction(_getInterfaceAddresses);
const getUptime = getCheckedFunction(_getUptime);

const getOSRelease = () => release;
const getOSType = () => type;
const getOSVersion = () => version;
const getMachine = () => machine;

getFreeMem[SymbolToPrimitive] = () => getFreeMem();
getHostname[SymbolToPrimitive] = () => getHostname();
getOSVersion[SymbolToPrimitive] = () => getOSVersion();
getOSType[SymbolToPrimitive] = () => getOSType();
getOSRelease[SymbolToPrimitive] = () => getOSRelease();
getMachine[SymbolToPrimitive] = () => getMachine();
getHomeDirectory[SymbolToPrimitive] = () => getHomeDirectory();
getTotalMem[SymbolToPrimitive] = () => getTotalMem();
getUptime[SymbolToPrimitive] = () => getUptime();

const kEndianness = isBigEndian ? 'BE' : 'LE';

const avgValues = new Float64Array(3);

function loadavg() {
  getLoadAvg(avgValues);
  return [avgValues[0], avgValues[1], avgValues[2]];
}

function cpus() {
  // A failed processor query gives an empty list, never an error.
  const data = getCPUs() || [];
  const result = [];
  let i = 0;
  while (i < data.length) {
    ArrayPrototypePush(result, {
      model: data[i++],
      speed: data[i++],
      times: {
        user: data[i++],
        nice: data[i++],
        sys: data[i++],
        idle: data[i++],
        irq: data[i++],
      },
    });
  }
  return result;
}

function arch() {
  return process.arch;
}
arch[SymbolToPrimitive] = () => process.arch;

function platform() {
  return process.platform;
}
platform[SymbolToPrimitive] = () => process.platform;

function tmpdir() {
  const path = safeGetenv('TMPDIR') || safeGetenv('TMP') ||
    safeGetenv('TEMP') || '/tmp';
  if (path.length > 1 && StringPrototypeEndsWith(path, '/')) {
    return StringPrototypeSlice(path, 0, -1);
  }
  return path;
}
tmpdir[SymbolToPrimitive] = () => tmpdir();

function endianness() {
  return kEndianness;
}
endianness[SymbolToPrimitive] = () => kEndianness;

function countBinaryOnes(n) {
  // Counts the set bits of 32 in parallel.
  n = n - ((n >>> 1) & 0x55555555);
  n = (n & 0x33333333) + ((n >>> 2) & 0x33333333);
  return ((n + (n >>> 4) & 0xF0F0F0F) * 0x1010101) >>> 24;
}

function getCIDR(address, netmask, family) {
  let ones = 0;
  let split = '.';
  let range = 10;
  let groupLength = 8;
  let hasZeros = false;
  let lastPos = 0;

  if (family === 'IPv6') {
    split = ':';
    range = 16;
    groupLength = 16;
  }

  for (let i = 0; i < netmask.length; i++) {
    if (netmask[i] !== split) {
      if (i + 1 < netmask.length) {
        continue;
      }
      i++;
    }
    const part = StringPrototypeSlice(netmask, lastPos, i);
    lastPos = i + 1;
    if (part !== '') {
      if (hasZeros) {
        if (part !== '0') {
          return null;
        }
      } else {
        const binary = NumberParseInt(part, range);
        const binaryOnes = countBinaryOnes(binary);
        ones += binaryOnes;
        if (binaryOnes !== groupLength) {
          if ((binary & 1) !== 0) {
            return null;
          }
          hasZeros = true;
        }
      }
    }
  }

  return `${address}/${ones}`;
}

function networkInterfaces() {
  const interfaceAddresses = getInterfaceAddresses();

  const result = {};
  if (interfaceAddresses === undefined)
    return result;
  for (let i = 0; i < interfaceAddresses.length; i += 7) {
    const name = interfaceAddresses[i];
    const entry = {
      address: interfaceAddresses[i + 1],
      netmask: interfaceAddresses[i + 2],
      family: interfaceAddresses[i + 3],
      mac: interfaceAddresses[i + 4],
      internal: interfaceAddresses[i + 5],
      cidr: getCIDR(interfaceAddresses[i + 1], interfaceAddresses[i + 2],
                    interfaceAddresses[i + 3]),
    };
    const scopeid = interfaceAddresses[i + 6];
    if (scopeid !== -1)
      entry.scopeid = scopeid;

    const existing = result[name];
    if (existing !== undefined)
      ArrayPrototypePush(existing, entry);
    else
      result[name] = [entry];
  }

  return result;
}

function setPriority(pid, priority) {
  if (priority === undefined) {
    priority = pid;
    pid = 0;
  }

  validateInt32(pid, 'pid');
  validateInt32(priority, 'priority', -20, 19);
  // -0 passes the checks; the binding takes only +0.
  pid |= 0;
  priority |= 0;

  const ctx = {};

  if (_setPriority(pid, priority, ctx) !== 0)
    throw new ERR_SYSTEM_ERROR(ctx);
}

function getPriority(pid) {
  if (pid === undefined)
    pid = 0;
  else {
    validateInt32(pid, 'pid');
    pid |= 0;  // -0 passes the check; the binding takes only +0.
  }

  const ctx = {};
  const priority = _getPriority(pid, ctx);

  if (priority === undefined)
    throw new ERR_SYSTEM_ERROR(ctx);

  return priority;
}

function userInfo(options) {
  if (typeof options !== 'object')
    options = null;

  const ctx = {};
  const user = getUserInfo(options, ctx);

  if (user === undefined)
    throw new ERR_SYSTEM_ERROR(ctx);

  const encoding = options?.encoding;
  if (encoding !== undefined && encoding !== 'utf8' && encoding !== 'utf-8') {
    // Other encodings are made from the UTF-8 text by Buffer.
    const { Buffer } = require('buffer');
    const convert = (text) => {
      const bytes = Buffer.from(text, 'utf8');
      return encoding === 'buffer' ? bytes : bytes.toString(encoding);
    };
    user.username = convert(user.username);
    user.homedir = convert(user.homedir);
    if (user.shell !== null) user.shell = convert(user.shell);
  }
  return user;
}

module.exports = {
  arch,
  cpus,
  endianness,
  freemem: getFreeMem,
  getPriority,
  homedir: getHomeDirectory,
  hostname: getHostname,
  loadavg,
  networkInterfaces,
  platform,
  release: getOSRelease,
  setPriority,
  tmpdir,
  totalmem: getTotalMem,
  type: getOSType,
  userInfo,
  uptime: getUptime,
  version: getOSVersion,
  machine: getMachine,
};

ObjectDefineProperties(module.exports, {
  constants: {
    __proto__: null,
    configurable: false,
    enumerable: true,
    value: constants,
  },

  EOL: {
    __proto__: null,
    configurable: true,
    enumerable: true,
    writable: false,
    value: '\n',
  },

  devNull: {
    __proto__: null,
    configurable: true,
    enumerable: true,
    writable: false,
    value: '/dev/null',
  },
});
