'use strict';

// --help: the option list and the environment variables, laid out in two
// columns for the width of the terminal.

const {
  ArrayPrototypeJoin,
  ArrayPrototypeMap,
  ArrayPrototypePush,
  ArrayPrototypeSort,
  MathFloor,
  MathMax,
  RegExpPrototypeSymbolReplace,
  SafeMap,
  StringPrototypeLocaleCompare,
  StringPrototypeRepeat,
  StringPrototypeSlice,
  StringPrototypeSplit,
} = primordials;

const {
  types: { kV8Option, kBoolean, kInteger, kUInteger, kString, kHostPort,
           kStringList, kNoOp },
} = internalBinding('options');
const { hasIntl, hasSmallICU, hasVornOptions } = internalBinding('config');
const {
  prepareMainThreadExecution,
  markBootstrapComplete,
} = require('internal/process/pre_execution');

function getEnvVarsHelp() {
  const envVars = new SafeMap([
    ['FORCE_COLOR', { helpText: "when set to 'true', 1, 2, 3, or an empty " +
      'string causes NO_COLOR and VORN_DISABLE_COLORS to be ignored.' }],
    ['NO_COLOR', { helpText: 'Alias for VORN_DISABLE_COLORS' }],
    ['VORN_DEBUG', { helpText: "','-separated list of core modules that " +
      'should print debug information' }],
    ['VORN_DEBUG_NATIVE', { helpText: "','-separated list of C++ core debug " +
      'categories that should print debug output' }],
    ['VORN_DISABLE_COLORS', { helpText: 'set to 1 to disable colors in ' +
      'the REPL' }],
    ['VORN_EXTRA_CA_CERTS', { helpText: 'path to additional CA certificates ' +
      'file. Only read once during process startup.' }],
    ['VORN_NO_WARNINGS', { helpText: 'set to 1 to silence process warnings' }],
    ['VORN_PATH', { helpText: "':'-separated list of directories prefixed " +
      'to the module search path' }],
    ['VORN_PENDING_DEPRECATION', { helpText: 'set to 1 to emit pending ' +
      'deprecation warnings' }],
    ['VORN_PENDING_PIPE_INSTANCES', { helpText: 'set the number of pending ' +
      'pipe instance handles on Windows' }],
    ['VORN_PRESERVE_SYMLINKS', { helpText: 'set to 1 to preserve symbolic ' +
      'links when resolving and caching modules' }],
    ['VORN_REDIRECT_WARNINGS', { helpText: 'write warnings to path instead ' +
      'of stderr' }],
    ['VORN_REPL_HISTORY', { helpText: 'path to the persistent REPL ' +
      'history file' }],
    ['VORN_REPL_EXTERNAL_MODULE', { helpText: 'path to a Vorn.js module ' +
      'which will be loaded in place of the built-in REPL' }],
    ['VORN_SKIP_PLATFORM_CHECK', { helpText: 'set to 1 to skip ' +
      'the check for a supported platform during Vorn.js startup' }],
    ['VORN_TLS_REJECT_UNAUTHORIZED', { helpText: 'set to 0 to disable TLS ' +
      'certificate validation' }],
    ['VORN_V8_COVERAGE', { helpText: 'directory to output v8 coverage JSON ' +
      'to' }],
    ['TZ', { helpText: 'specify the timezone configuration' }],
    ['UV_THREADPOOL_SIZE', { helpText: 'sets the number of threads used in ' +
      "libuv's threadpool" }],
  ]);

  if (hasIntl) {
    envVars.set('VORN_ICU_DATA', { helpText: 'data path for ICU (Intl ' +
      'object) data' + (hasSmallICU ? '' : ' (will extend linked-in data)') });
  }
  if (hasVornOptions) {
    envVars.set('VORN_OPTIONS', { helpText: 'set CLI options in the ' +
      'environment via a space-separated list' });
  }
  if (process.versions.openssl) {
    envVars.set('OPENSSL_CONF', { helpText: 'load OpenSSL configuration ' +
      'from file' });
    envVars.set('SSL_CERT_DIR', { helpText: "sets OpenSSL's directory of " +
      'trusted certificates when used in conjunction with --use-openssl-ca' });
    envVars.set('SSL_CERT_FILE', { helpText: "sets OpenSSL's trusted " +
      'certificate file when used in conjunction with --use-openssl-ca' });
  }
  return envVars;
}

// Folds `text` into lines of at most `width` at blanks; a longer word stays
// whole on its own line.
function foldText(text, width, firstColumnWidth) {
  const words = StringPrototypeSplit(text, ' ');
  const lines = [];
  let line = '';
  for (const word of words) {
    if (line.length > 0 && line.length + 1 + word.length > width) {
      ArrayPrototypePush(lines, line);
      line = word;
    } else {
      line = line.length > 0 ? `${line} ${word}` : word;
    }
  }
  ArrayPrototypePush(lines, line);
  const indent = StringPrototypeRepeat(' ', firstColumnWidth);
  const indented = ArrayPrototypeJoin(
    ArrayPrototypeMap(lines, (l) => indent + l), '\n');
  return RegExpPrototypeSymbolReplace(/^\s+/, indented, '');
}

function getArgDescription(type) {
  switch (type) {
    case kNoOp:
    case kV8Option:
    case kBoolean:
    case undefined:
      break;
    case kHostPort:
      return '[host:]port';
    case kInteger:
    case kUInteger:
    case kString:
    case kStringList:
      return '...';
    default:
      require('assert').fail(`unknown option type ${type}`);
  }
}

function format(
  { options, aliases = new SafeMap(), firstColumn, secondColumn },
) {
  let text = '';
  let maxFirstColumnUsed = 0;

  const sortedOptions = ArrayPrototypeSort(
    [...options.entries()],
    ({ 0: name1, 1: option1 }, { 0: name2, 1: option2 }) => {
      if (option1.defaultIsTrue) {
        name1 = `--no-${StringPrototypeSlice(name1, 2)}`;
      }
      if (option2.defaultIsTrue) {
        name2 = `--no-${StringPrototypeSlice(name2, 2)}`;
      }
      return StringPrototypeLocaleCompare(name1, name2);
    },
  );

  for (const {
    0: name, 1: { helpText, type, value, defaultIsTrue },
  } of sortedOptions) {
    if (!helpText) continue;

    let displayName = name;

    if (defaultIsTrue) {
      displayName = `--no-${StringPrototypeSlice(displayName, 2)}`;
    }

    const argDescription = getArgDescription(type);
    if (argDescription) displayName += `=${argDescription}`;

    for (const { 0: from, 1: to } of aliases) {
      // For cases like e.g. `-e, --eval`.
      if (to[0] === name && to.length === 1) {
        displayName = `${from}, ${displayName}`;
      }

      // For cases like `--inspect-brk[=[host:]port]`.
      const targetInfo = options.get(to[0]);
      const targetArgDescription =
        targetInfo ? getArgDescription(targetInfo.type) : '...';
      if (from === `${name}=`) {
        displayName += `[=${targetArgDescription}]`;
      } else if (from === `${name} <arg>`) {
        displayName += ` [${targetArgDescription}]`;
      }
    }

    let displayHelpText = helpText;
    if (value === !defaultIsTrue) {
      // Mark boolean options we currently have enabled.
      displayHelpText += ' (currently set)';
    }

    text += displayName;
    maxFirstColumnUsed = MathMax(maxFirstColumnUsed, displayName.length);
    if (displayName.length >= firstColumn) {
      text += '\n' + StringPrototypeRepeat(' ', firstColumn);
    } else {
      text += StringPrototypeRepeat(' ', firstColumn - displayName.length);
    }

    text += foldText(displayHelpText, secondColumn, firstColumn) + '\n';
  }

  if (maxFirstColumnUsed < firstColumn - 4) {
    // If we have more than 4 blank gap spaces, reduce first column width.
    return format({
      options,
      aliases,
      firstColumn: maxFirstColumnUsed + 2,
      secondColumn,
    });
  }

  return text;
}

function print(stream) {
  const { options, aliases } = require('internal/options');

  // Use 75 % of the available width, and at least 70 characters.
  const width = MathMax(70, (stream.columns || 0) * 0.75);
  const firstColumn = MathFloor(width * 0.4);
  const secondColumn = MathFloor(width * 0.57);

  options.set('-', { helpText: 'script read from stdin ' +
                               '(default if no file name is provided, ' +
                               'interactive mode if a tty)' });
  options.set('--', { helpText: 'indicate the end of vorn options' });
  stream.write(
    'Usage: vorn [options] [ script.js ] [arguments]\n' +
    '       vorn inspect [options] [ script.js | host:port ] [arguments]\n\n' +
    'Options:\n');
  stream.write(RegExpPrototypeSymbolReplace(/^/gm, format({
    options, aliases, firstColumn, secondColumn,
  }), '  '));

  stream.write('\nEnvironment variables:\n');

  stream.write(format({
    options: getEnvVarsHelp(), firstColumn, secondColumn,
  }));

  stream.write('\nDocumentation can be found at https://vorn.dev/docs/\n');
}

prepareMainThreadExecution();

markBootstrapComplete();

// A reader that stops early (`vorn --help | head`) ends the output quietly.
process.stdout.on('error', (err) => {
  if (err.code !== 'EPIPE') throw err;
});
print(process.stdout);
