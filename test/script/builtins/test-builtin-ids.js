// Flags: --expose-internals
'use strict';

// Every builtin id the runtime carries is in the source table, or waits on
// the list below for the area that brings it. A missing id that is not on
// the list, or an id on the list that has arrived, fails the test, so the
// list stays exact as areas land.

const assert = require('assert');
const { internalBinding } = require('internal/test/binding');

const allIds = [
  '_http_agent', '_http_client', '_http_common', '_http_incoming',
  '_http_outgoing', '_http_server', '_stream_duplex', '_stream_passthrough',
  '_stream_readable', '_stream_transform', '_stream_wrap', '_stream_writable',
  '_tls_common', '_tls_wrap', 'assert', 'assert/strict', 'async_hooks',
  'buffer', 'child_process', 'cluster', 'console', 'constants', 'crypto',
  'dgram', 'diagnostics_channel', 'dns', 'dns/promises', 'domain', 'events',
  'fs', 'fs/promises', 'http', 'http2', 'https', 'inspector', 'module', 'net',
  'os', 'path', 'path/posix', 'path/win32', 'pelk', 'pelk-server',
  'pelk-shared', 'perf_hooks', 'process', 'punycode', 'querystring',
  'readline', 'readline/promises', 'repl', 'stream', 'stream/consumers',
  'stream/promises', 'stream/web', 'string_decoder', 'sys', 'test', 'timers',
  'timers/promises', 'tls', 'trace_events', 'tty', 'url', 'util',
  'util/types', 'v8', 'vm', 'wasi', 'worker_threads', 'zlib',
  'internal/abort_controller', 'internal/assert', 'internal/async_hooks',
  'internal/blob', 'internal/blocklist', 'internal/buffer',
  'internal/child_process', 'internal/cli_table', 'internal/constants',
  'internal/dgram', 'internal/dtrace', 'internal/encoding',
  'internal/error_serdes', 'internal/errors', 'internal/event_target',
  'internal/file', 'internal/fixed_queue', 'internal/freelist',
  'internal/freeze_intrinsics', 'internal/heap_utils', 'internal/histogram',
  'internal/http', 'internal/idna', 'internal/inspector_async_hook',
  'internal/js_stream_socket', 'internal/linkedlist', 'internal/mime',
  'internal/net', 'internal/options', 'internal/priority_queue',
  'internal/promise_hooks', 'internal/querystring', 'internal/repl',
  'internal/socket_list', 'internal/socketaddress',
  'internal/stream_base_commons', 'internal/structured_clone',
  'internal/timers', 'internal/trace_events_async_hooks', 'internal/tty',
  'internal/url', 'internal/util', 'internal/v8_prof_polyfill',
  'internal/v8_prof_processor', 'internal/validators', 'internal/vm',
  'internal/wasm_web_api', 'internal/watchdog', 'internal/worker',
  'internal/assert/assertion_error', 'internal/assert/calltracker',
  'internal/assert/snapshot', 'internal/bootstrap/browser',
  'internal/bootstrap/environment', 'internal/bootstrap/loaders',
  'internal/bootstrap/pre_execution',
  'internal/bootstrap/switches/does_not_own_process_state',
  'internal/bootstrap/switches/does_own_process_state',
  'internal/bootstrap/switches/is_main_thread',
  'internal/bootstrap/switches/is_not_main_thread', 'internal/bootstrap/vorn',
  'internal/child_process/serialization', 'internal/cluster/child',
  'internal/cluster/primary', 'internal/cluster/round_robin_handle',
  'internal/cluster/shared_handle', 'internal/cluster/utils',
  'internal/cluster/worker', 'internal/console/constructor',
  'internal/console/global', 'internal/crypto/aes',
  'internal/crypto/certificate', 'internal/crypto/cfrg',
  'internal/crypto/cipher', 'internal/crypto/diffiehellman',
  'internal/crypto/dsa', 'internal/crypto/ec', 'internal/crypto/hash',
  'internal/crypto/hashnames', 'internal/crypto/hkdf',
  'internal/crypto/keygen', 'internal/crypto/keys', 'internal/crypto/mac',
  'internal/crypto/pbkdf2', 'internal/crypto/random', 'internal/crypto/rsa',
  'internal/crypto/scrypt', 'internal/crypto/sig', 'internal/crypto/util',
  'internal/crypto/webcrypto', 'internal/crypto/x509',
  'internal/debugger/inspect', 'internal/debugger/inspect_client',
  'internal/debugger/inspect_repl',
  'internal/deps/acorn/acorn-walk/dist/walk',
  'internal/deps/acorn/acorn/dist/acorn', 'internal/deps/tarsel/dist/lexer',
  'internal/deps/tarsel/lexer', 'internal/deps/tolva/tolva',
  'internal/deps/v8/tools/arguments', 'internal/deps/v8/tools/codemap',
  'internal/deps/v8/tools/consarray', 'internal/deps/v8/tools/csvparser',
  'internal/deps/v8/tools/logreader', 'internal/deps/v8/tools/profile',
  'internal/deps/v8/tools/profile_view', 'internal/deps/v8/tools/sourcemap',
  'internal/deps/v8/tools/splaytree', 'internal/deps/v8/tools/tickprocessor',
  'internal/deps/v8/tools/tickprocessor-driver',
  'internal/dns/callback_resolver', 'internal/dns/promises',
  'internal/dns/utils', 'internal/fs/cp/cp', 'internal/fs/cp/cp-sync',
  'internal/fs/dir', 'internal/fs/promises', 'internal/fs/read_file_context',
  'internal/fs/recursive_watch', 'internal/fs/rimraf', 'internal/fs/streams',
  'internal/fs/sync_write_stream', 'internal/fs/utils',
  'internal/fs/watchers', 'internal/http2/compat', 'internal/http2/core',
  'internal/http2/util', 'internal/legacy/processbinding',
  'internal/main/check_syntax', 'internal/main/environment',
  'internal/main/eval_stdin', 'internal/main/eval_string',
  'internal/main/inspect', 'internal/main/mksnapshot',
  'internal/main/print_help', 'internal/main/prof_process',
  'internal/main/repl', 'internal/main/run_main_module',
  'internal/main/test_runner', 'internal/main/watch_mode',
  'internal/main/worker_thread', 'internal/modules/cjs/helpers',
  'internal/modules/cjs/loader', 'internal/modules/esm/assert',
  'internal/modules/esm/create_dynamic_module',
  'internal/modules/esm/fetch_module', 'internal/modules/esm/formats',
  'internal/modules/esm/get_format', 'internal/modules/esm/get_source',
  'internal/modules/esm/handle_process_exit',
  'internal/modules/esm/initialize_import_meta', 'internal/modules/esm/load',
  'internal/modules/esm/loader', 'internal/modules/esm/module_job',
  'internal/modules/esm/module_map', 'internal/modules/esm/package_config',
  'internal/modules/esm/resolve', 'internal/modules/esm/translators',
  'internal/modules/package_json_reader', 'internal/modules/run_main',
  'internal/per_context/domexception', 'internal/per_context/messageport',
  'internal/per_context/primordials', 'internal/perf/event_loop_delay',
  'internal/perf/event_loop_utilization', 'internal/perf/observe',
  'internal/perf/performance', 'internal/perf/performance_entry',
  'internal/perf/resource_timing', 'internal/perf/timerify',
  'internal/perf/usertiming', 'internal/perf/utils',
  'internal/perf/vorntiming', 'internal/policy/manifest',
  'internal/policy/sri', 'internal/process/esm_loader',
  'internal/process/execution', 'internal/process/per_thread',
  'internal/process/policy', 'internal/process/pre_execution',
  'internal/process/promises', 'internal/process/report',
  'internal/process/signal', 'internal/process/task_queues',
  'internal/process/warning', 'internal/process/worker_thread_only',
  'internal/readline/callbacks', 'internal/readline/emitKeypressEvents',
  'internal/readline/interface', 'internal/readline/promises',
  'internal/readline/utils', 'internal/repl/await', 'internal/repl/history',
  'internal/repl/utils', 'internal/source_map/prepare_stack_trace',
  'internal/source_map/source_map', 'internal/source_map/source_map_cache',
  'internal/streams/add-abort-signal', 'internal/streams/buffer_list',
  'internal/streams/compose', 'internal/streams/destroy',
  'internal/streams/duplex', 'internal/streams/duplexify',
  'internal/streams/end-of-stream', 'internal/streams/from',
  'internal/streams/lazy_transform', 'internal/streams/legacy',
  'internal/streams/operators', 'internal/streams/passthrough',
  'internal/streams/pipeline', 'internal/streams/readable',
  'internal/streams/state', 'internal/streams/transform',
  'internal/streams/utils', 'internal/streams/writable',
  'internal/test/binding', 'internal/test/transfer',
  'internal/test_runner/harness', 'internal/test_runner/mock',
  'internal/test_runner/runner', 'internal/test_runner/tap_checker',
  'internal/test_runner/tap_lexer', 'internal/test_runner/tap_parser',
  'internal/test_runner/tap_stream', 'internal/test_runner/test',
  'internal/test_runner/utils', 'internal/tls/parse-cert-string',
  'internal/tls/secure-context', 'internal/tls/secure-pair',
  'internal/util/colors', 'internal/util/comparisons',
  'internal/util/debuglog', 'internal/util/inspect',
  'internal/util/inspector', 'internal/util/iterable_weak_map',
  'internal/util/parse_args/parse_args', 'internal/util/parse_args/utils',
  'internal/util/types', 'internal/v8/startup_snapshot', 'internal/vm/module',
  'internal/watch_mode/files_watcher', 'internal/webstreams/adapters',
  'internal/webstreams/compression', 'internal/webstreams/encoding',
  'internal/webstreams/queuingstrategies',
  'internal/webstreams/readablestream', 'internal/webstreams/transfer',
  'internal/webstreams/transformstream', 'internal/webstreams/util',
  'internal/webstreams/writablestream', 'internal/worker/io',
  'internal/worker/js_transferable',
];

const pending = new Map([
]);

const table = new Set(internalBinding('builtins').builtinIds);
const waiting = new Map();
for (const [area, ids] of pending)
  for (const id of ids) waiting.set(id, area);

assert.strictEqual(new Set(allIds).size, allIds.length);
const unexpected = allIds.filter((id) => !table.has(id) && !waiting.has(id));
assert.deepStrictEqual(unexpected, [], 'ids missing from the source table');
const arrived = [...waiting.keys()].filter((id) => table.has(id));
assert.deepStrictEqual(arrived, [], 'ids that have arrived: drop them from the list');
const unknown = [...waiting.keys()].filter((id) => !allIds.includes(id));
assert.deepStrictEqual(unknown, []);

// The table holds nothing beyond the runtime's ids.
const extra = [...table].filter((id) => !allIds.includes(id));
assert.deepStrictEqual(extra, []);

// The scripts that no start-up path runs still compile, and the former
// pre-execution id evaluates to the current helpers.
const { compileFunction } = internalBinding('builtins');
for (const id of ['internal/bootstrap/environment',
                  'internal/bootstrap/pre_execution']) {
  assert.strictEqual(typeof compileFunction(id), 'function', id);
}
const preExecution = compileFunction('internal/bootstrap/pre_execution')(
  process, require, internalBinding, undefined);
assert.strictEqual(preExecution, require('internal/process/pre_execution'));
