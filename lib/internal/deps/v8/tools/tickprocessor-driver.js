// Entry of profile processing: parses the processor's arguments, reads the
// log through the shell's readline() and prints the profile.

import { ArgumentsProcessor, TickProcessor, CppEntriesProvider }
  from './tickprocessor.mjs';
import { SourceMap } from './sourcemap.mjs';

const processor = new ArgumentsProcessor(arguments);
if (!processor.parse()) processor.printUsageAndExit();
const params = processor.result();

if (params.platform !== 'unix') {
  printErr(`Symbols of ${params.platform} libraries cannot be read here; ` +
           'libraries are shown without their functions.');
}

let sourceMap = null;
if (params.sourceMap) {
  try {
    sourceMap = SourceMap.fromText(read(params.sourceMap));
  } catch (err) {
    printErr(`Cannot use the source map ${params.sourceMap}: ${err.message}`);
    quit(1);
  }
}

const entriesProvider = params.platform === 'unix' ?
  new CppEntriesProvider(params.nm) :
  { parseVmSymbols() {} };
const tickProcessor = new TickProcessor(params, entriesProvider, sourceMap);
tickProcessor.processLogFile(params.logFileName);
tickProcessor.printStatistics();
