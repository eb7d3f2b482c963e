// The tick processor: reads a tick log, resolves every sample's frames to
// generated code, library symbols or libraries, and prints the flat tables,
// the summary and the bottom-up profile.

import { LogReader, parseString, parseInteger, parseAddress, parseVarArgs }
  from './logreader.mjs';
import { Profile, parseState } from './profile.mjs';
import { ViewBuilder } from './profile_view.mjs';
import { BaseArgumentsProcessor } from './arguments.mjs';

// The engine's states a sample is taken in, as the log numbers them.
export const VmStates = {
  JS: 0,
  GC: 1,
  PARSER: 2,
  BYTECODE_COMPILER: 3,
  COMPILER: 4,
  OTHER: 5,
  EXTERNAL: 6,
  ATOMICS_WAIT: 7,
  IDLE: 8,
};

const kIcTypes = new Set([
  'CallIC', 'LoadIC', 'StoreIC', 'KeyedLoadIC', 'KeyedStoreIC',
  'LoadGlobalIC', 'StoreGlobalIC', 'KeyedHasIC', 'StoreInArrayLiteralIC',
  'Handler',
]);

// Below this share of all ticks a bottom-up node is not printed.
const kCallerThresholdPercent = 1.0;

function formatPercent(value) {
  return value.toFixed(1).padStart(5) + '%';
}

// Reads symbol tables of shared libraries with nm.
export class CppEntriesProvider {
  constructor(nmExec) {
    this.nmExec_ = nmExec;
  }

  // Calls addSymbol(name, start, end) for every code symbol of the
  // library, in absolute addresses.
  parseVmSymbols(libName, libStart, libEnd, libASLRSlide, addSymbol) {
    let symbols = this.loadSymbols_(libName, false);
    // Stripped libraries keep only their dynamic symbols.
    if (symbols.length === 0) symbols = this.loadSymbols_(libName, true);
    // Symbols of position-independent code are offsets from the load base.
    const libSize = libEnd - libStart;
    for (let i = 0; i < symbols.length; i++) {
      const symbol = symbols[i];
      let start = symbol.start;
      let end = symbol.size !== undefined ? start + symbol.size :
        (i + 1 < symbols.length ? symbols[i + 1].start : start);
      if (start < libSize) {
        start += libStart;
        end += libStart;
      } else {
        start += libASLRSlide;
        end += libASLRSlide;
      }
      if (start < libStart || start >= libEnd || end <= start) continue;
      addSymbol(symbol.name, start, Math.min(end, libEnd));
    }
  }

  loadSymbols_(libName, dynamic) {
    const args = ['-C', '-n', '-S'];
    if (dynamic) args.push('-D');
    args.push(libName);
    const text = os.system(this.nmExec_, args, -1, -1);
    return CppEntriesProvider.parseNmOutput(text);
  }

  // Lines: address [size] type name. Only code symbols count.
  static parseNmOutput(text) {
    const symbols = [];
    const re = /^([0-9a-fA-F]+) (?:([0-9a-fA-F]+) )?([tTwWiI]) (.+)$/;
    for (const line of text.split('\n')) {
      const match = re.exec(line);
      if (match === null) continue;
      symbols.push({
        start: parseInt(match[1], 16),
        size: match[2] !== undefined ? parseInt(match[2], 16) : undefined,
        name: match[4],
      });
    }
    return symbols;
  }
}

export class TickProcessor extends LogReader {
  constructor(params, cppEntriesProvider, sourceMap = null) {
    const dispatch = {
      'shared-library': {
        parsers: [parseString, parseAddress, parseAddress, parseVarArgs],
        processor: (name, start, end, rest) =>
          this.processSharedLibrary(name, start, end, rest),
      },
      'code-creation': {
        parsers: [parseString, parseInteger, parseInteger, parseAddress,
                  parseInteger, parseString, parseVarArgs],
        processor: (...args) => this.processCodeCreation(...args),
      },
      'code-move': {
        parsers: [parseAddress, parseAddress],
        processor: (from, to) => this.profile_.moveCode(from, to),
      },
      'code-delete': {
        parsers: [parseAddress],
        processor: (start) => this.profile_.deleteCode(start),
      },
      'sfi-move': {
        parsers: [parseAddress, parseAddress],
        processor: () => {},
      },
      'tick': {
        parsers: [parseAddress, parseInteger, parseInteger, parseAddress,
                  parseInteger, parseVarArgs],
        processor: (...args) => this.processTick(...args),
      },
    };
    super(dispatch);
    this.params_ = params;
    this.cppEntriesProvider_ = cppEntriesProvider;
    this.sourceMap_ = sourceMap;
    this.profile_ = new Profile();
    this.profile_.skipThisFunction = (entry) => this.skipEntry_(entry);
    this.ticks_ = { total: 0, unaccounted: 0, excluded: 0, gc: 0 };
    this.rangeStart_ = params.range[0];
    this.rangeEnd_ = params.range[1];
  }

  skipEntry_(entry) {
    const p = this.params_;
    switch (entry.type) {
      case 'BytecodeHandler': return !p.separateBytecodes;
      case 'Builtin': return !p.separateBuiltins;
      case 'Stub': return !p.separateStubs;
      default: return kIcTypes.has(entry.type) ? !p.separateIc : false;
    }
  }

  processLogFile(fileName) {
    this.lastLogFileName_ = fileName;
    let line;
    while ((line = readline()) !== '') {
      // The shell may pass over blank lines; it knows the true numbers.
      if (readline.lineNumber !== undefined)
        this.lineNum_ = readline.lineNumber - 1;
      this.processLogLine(line);
    }
  }

  processSharedLibrary(name, start, end, rest) {
    if (end <= start) throw new Error(`library ${name} ends before it starts`);
    const slide = rest.length > 0 && rest[0] !== '' ? parseAddress(rest[0]) : 0;
    this.profile_.addLibrary(name, start, end);
    this.cppEntriesProvider_.parseVmSymbols(
      name, start, end, slide,
      (symbol, symbolStart, symbolEnd) =>
        this.profile_.addStaticCode(symbol, symbolStart, symbolEnd));
  }

  processCodeCreation(type, kind, timestamp, start, size, name, rest) {
    if (size < 0) throw new Error(`negative code size: ${size}`);
    if (rest.length >= 2 && rest[0] !== '') {
      const funcAddr = parseAddress(rest[0]);
      const state = parseState(rest[1]);
      this.profile_.addFuncCode(type, name, timestamp, start, size, funcAddr,
                                state);
    } else {
      this.profile_.addCode(type, name, timestamp, start, size);
    }
  }

  includeTick(vmState) {
    return this.params_.stateFilter === null ||
      this.params_.stateFilter === vmState;
  }

  processTick(pc, time, isExternalCallback, tosOrExternalCallback, vmState,
              stack) {
    if (time < this.rangeStart_ || time > this.rangeEnd_) return;
    // Frames first: a tick whose stack does not parse is not counted.
    const frames = this.processStack(pc, 0, stack).slice(1);
    this.ticks_.total++;
    if (vmState === VmStates.GC) this.ticks_.gc++;
    if (!this.includeTick(vmState)) {
      this.ticks_.excluded++;
      return;
    }
    if (isExternalCallback) {
      // The pc lies inside the callback's own code; the callback's address
      // names the frame without making it look as if it called itself.
      pc = tosOrExternalCallback;
      tosOrExternalCallback = 0;
    } else if (tosOrExternalCallback) {
      // The top of stack counts only when it is a frameless call of script.
      const funcEntry = this.profile_.findEntry(tosOrExternalCallback);
      if (!funcEntry || !funcEntry.isJSFunction || !funcEntry.isJSFunction())
        tosOrExternalCallback = 0;
    }
    const addresses = tosOrExternalCallback ?
      [pc, tosOrExternalCallback, ...frames] : [pc, ...frames];
    if (this.params_.ignoreUnknown &&
        this.profile_.findEntry(addresses[0]) === null) {
      this.ticks_.unaccounted++;
      this.ticks_.excluded++;
      return;
    }
    if (!this.profile_.recordTick(time, vmState, addresses))
      this.ticks_.unaccounted++;
  }

  formatFunctionName(name) {
    if (this.sourceMap_ === null) return name;
    const match = /^(.*) (.+):(\d+):(\d+)$/.exec(name);
    if (match === null) return name;
    const entry = this.sourceMap_.findEntry(Number(match[3]) - 1,
                                            Number(match[4]) - 1);
    if (entry === undefined || entry[2] === undefined) return name;
    return `${name} ${entry[2]}:${entry[3] + 1}:${entry[4] + 1}`;
  }

  // Self ticks per entry name, with each name's kind.
  flatProfile_() {
    const byName = new Map();
    this.profile_.forEachTick(({ entries }) => {
      const entry = entries[0];
      if (entry === null || entry === undefined) return;
      const name = entry.getName();
      let row = byName.get(name);
      if (row === undefined) {
        row = { name, type: entry.type, ticks: 0 };
        byName.set(name, row);
      }
      row.ticks++;
    });
    return [...byName.values()].sort(
      (a, b) => b.ticks - a.ticks || (a.name < b.name ? -1 : 1));
  }

  // The C++ functions that script called into, for ticks spent in C++.
  cppEntryPoints_() {
    const byName = new Map();
    this.profile_.forEachTick(({ entries }) => {
      let i = 0;
      while (i < entries.length && entries[i] !== null &&
             entries[i].type === 'CPP') {
        i++;
      }
      if (i === 0 || i === entries.length) return;
      const name = entries[i - 1].getName();
      byName.set(name, (byName.get(name) || 0) + 1);
    });
    return [...byName].map(([name, ticks]) => ({ name, ticks })).sort(
      (a, b) => b.ticks - a.ticks || (a.name < b.name ? -1 : 1));
  }

  printHeader(text) {
    print(`\n [${text}]:`);
  }

  printRow(ticks, totalTicks, nonLibTicks, name) {
    const total = formatPercent(ticks * 100 / (totalTicks || 1));
    const nonLib = nonLibTicks === null ? '      ' :
      formatPercent(ticks * 100 / (nonLibTicks || 1));
    print(`${String(ticks).padStart(7)}  ${total}  ${nonLib}  ${name}`);
  }

  printStatistics() {
    const ticks = this.ticks_;
    print(`Statistical profiling result from ${this.lastLogFileName_}, ` +
          `(${ticks.total} ticks, ${ticks.unaccounted} unaccounted, ` +
          `${ticks.excluded} excluded).`);
    if (ticks.total === 0) {
      this.printErrorSummary();
      return;
    }
    const rows = this.flatProfile_();
    const sum = (type) => rows.filter((r) => type(r.type))
      .reduce((n, r) => n + r.ticks, 0);
    const isLib = (type) => type === 'SHARED_LIB';
    const isCpp = (type) => type === 'CPP';
    const isJs = (type) => !isLib(type) && !isCpp(type);
    const libTicks = sum(isLib);
    const cppTicks = sum(isCpp);
    const jsTicks = sum(isJs);
    const total = ticks.total;
    const nonLibTicks = total - libTicks;
    const printRows = (filter) => {
      print('   ticks  total  nonlib   name');
      for (const row of rows) {
        if (!filter(row.type)) continue;
        this.printRow(row.ticks, total, isLib(row.type) ? null : nonLibTicks,
                      this.formatFunctionName(row.name));
      }
    };

    if (!this.params_.onlySummary) {
      this.printHeader('Shared libraries');
      printRows(isLib);
      this.printHeader('JavaScript');
      printRows(isJs);
      this.printHeader('C++');
      printRows(isCpp);
    }

    this.printHeader('Summary');
    print('   ticks  total  nonlib   name');
    this.printRow(jsTicks, total, nonLibTicks, 'JavaScript');
    this.printRow(cppTicks, total, nonLibTicks, 'C++');
    this.printRow(ticks.gc, total, nonLibTicks, 'GC');
    this.printRow(libTicks, total, null, 'Shared libraries');
    if (ticks.unaccounted > 0)
      this.printRow(ticks.unaccounted, total, null, 'Unaccounted');

    if (!this.params_.onlySummary) {
      this.printHeader('C++ entry points');
      print('   ticks    cpp   total   name');
      for (const { name, ticks: n } of this.cppEntryPoints_()) {
        print(`${String(n).padStart(7)}  ${formatPercent(n * 100 / (cppTicks || 1))}` +
              `  ${formatPercent(n * 100 / total)}  ${name}`);
      }

      this.printHeader('Bottom up (heavy) profile');
      print('  Note: percentage shows a share of a particular caller in the ' +
            'total\n  amount of its parent calls.');
      print(`  Callers occupying less than ${kCallerThresholdPercent.toFixed(1)}` +
            '% are not shown.\n');
      print('   ticks parent  name');
      const minTicks = total * kCallerThresholdPercent / 100;
      const view = new ViewBuilder().buildView(
        this.profile_.getBottomUpProfile(), total,
        (node) => node.totalWeight >= minTicks);
      this.printTree_(view.head);
    }
    this.printErrorSummary();
  }

  printTree_(head) {
    // Depth-first in view order, without recursion.
    const stack = head.children.slice().reverse();
    while (stack.length > 0) {
      const node = stack.pop();
      const indent = '  '.repeat(node.depth);
      print(`${String(node.ticks).padStart(7)}  ` +
            `${formatPercent(node.parentPercent())}  ${indent}` +
            this.formatFunctionName(node.name));
      for (let i = node.children.length - 1; i >= 0; i--)
        stack.push(node.children[i]);
    }
  }
}

function parseRange(value) {
  const match = /^([^,]*),([^,]*)$/.exec(value || '');
  if (match === null) throw new Error('the range is [start],[end]');
  const bound = (text, fallback) => {
    if (text === '' || text === 'auto') return fallback;
    if (!/^\d+$/.test(text)) throw new Error(`not a time: ${text}`);
    return Number(text);
  };
  const range = [bound(match[1], -Infinity), bound(match[2], Infinity)];
  if (range[0] > range[1]) throw new Error('the range ends before it starts');
  return range;
}

export class ArgumentsProcessor extends BaseArgumentsProcessor {
  getArgsDispatch() {
    const P = BaseArgumentsProcessor;
    return {
      '-j': ['stateFilter', VmStates.JS, 'Show only ticks from JS VM state'],
      '-g': ['stateFilter', VmStates.GC, 'Show only ticks from GC VM state'],
      '-p': ['stateFilter', VmStates.PARSER,
             'Show only ticks from PARSER VM state'],
      '-b': ['stateFilter', VmStates.BYTECODE_COMPILER,
             'Show only ticks from BYTECODE_COMPILER VM state'],
      '-c': ['stateFilter', VmStates.COMPILER,
             'Show only ticks from COMPILER VM state'],
      '-o': ['stateFilter', VmStates.OTHER,
             'Show only ticks from OTHER VM state'],
      '-e': ['stateFilter', VmStates.EXTERNAL,
             'Show only ticks from EXTERNAL VM state'],
      '--ignore-unknown': ['ignoreUnknown', true,
                           'Exclude ticks of unknown code entries from processing'],
      '--separate-ic': ['separateIc', P.PARSE_BOOL,
                        'Separate IC entries'],
      '--separate-bytecodes': ['separateBytecodes', P.PARSE_BOOL,
                               'Separate Bytecode entries'],
      '--separate-builtins': ['separateBuiltins', P.PARSE_BOOL,
                              'Separate Builtin entries'],
      '--separate-stubs': ['separateStubs', P.PARSE_BOOL,
                           'Separate Stub entries'],
      '--unix': ['platform', 'unix',
                 'Specify that we are running on *nix platform'],
      '--windows': ['platform', 'windows',
                    'Specify that we are running on Windows platform'],
      '--mac': ['platform', 'mac',
                'Specify that we are running on Mac OS X platform'],
      '--nm': ['nm', P.PARSE_STRING,
               'Specify the \'nm\' executable to use (e.g. --nm=/my_dir/nm)'],
      '--range': ['range', parseRange,
                  'Specify the range limit as [start],[end]'],
      '--source-map': ['sourceMap', P.PARSE_STRING,
                       'Specify the source map that should be used for output'],
      '--only-summary': ['onlySummary', true,
                         'Print only tick summary, exclude other information'],
    };
  }

  getDefaultResults() {
    return {
      logFileName: 'v8.log',
      platform: 'unix',
      stateFilter: null,
      ignoreUnknown: false,
      separateIc: true,
      separateBytecodes: false,
      separateBuiltins: true,
      separateStubs: true,
      nm: 'nm',
      range: [-Infinity, Infinity],
      sourceMap: null,
      onlySummary: false,
    };
  }
}
