'use strict';

// The web-compatible globals; skipped for environments created without
// browser globals. Run with (process, require, internalBinding, primordials).

const {
  ObjectDefineProperty,
  globalThis,
} = primordials;

const {
  defineOperation,
  defineReplaceableLazyAttribute,
  exposeInterface,
  exposeLazyInterfaces,
} = require('internal/util');

// 1. The console, whose calls also reach the inspector's console while a
// session is attached.
{
  const consoleFromVorn = require('internal/console/global');
  if (internalBinding('config').hasInspector) {
    const {
      installConsoleExtensions,
      wrapConsole,
    } = require('internal/util/inspector');
    wrapConsole(consoleFromVorn);
    internalBinding('inspector')
      .setConsoleExtensionInstaller(installConsoleExtensions);
  }
  ObjectDefineProperty(globalThis, 'console', {
    __proto__: null,
    configurable: true,
    enumerable: false,
    value: consoleFromVorn,
    writable: true,
  });
}

// 2. URL and URLSearchParams. DOMException is the per-context class,
// handed out by the messaging binding on first use; assigning replaces the
// accessor.
{
  const { URL, URLSearchParams } = require('internal/url');
  exposeInterface(globalThis, 'URL', URL);
  exposeInterface(globalThis, 'URLSearchParams', URLSearchParams);
}
ObjectDefineProperty(globalThis, 'DOMException', {
  __proto__: null,
  configurable: true,
  enumerable: false,
  get() {
    const { DOMException } = internalBinding('messaging');
    exposeInterface(globalThis, 'DOMException', DOMException);
    return DOMException;
  },
  set(value) {
    exposeInterface(globalThis, 'DOMException', value);
  },
});

// 3. The message classes, loaded on first use.
exposeLazyInterfaces(globalThis, 'internal/worker/io', [
  'MessageChannel',
  'MessagePort',
  'MessageEvent',
]);
{
  const { TextEncoder, TextDecoder } = require('internal/encoding');
  exposeInterface(globalThis, 'TextEncoder', TextEncoder);
  exposeInterface(globalThis, 'TextDecoder', TextDecoder);

  const { AbortController, AbortSignal } = require('internal/abort_controller');
  exposeInterface(globalThis, 'AbortController', AbortController);
  exposeInterface(globalThis, 'AbortSignal', AbortSignal);

  const { EventTarget, Event } = require('internal/event_target');
  exposeInterface(globalThis, 'EventTarget', EventTarget);
  exposeInterface(globalThis, 'Event', Event);
}

// 4. Timers, atob and btoa.
{
  const timers = require('timers');
  defineOperation(globalThis, 'clearInterval', timers.clearInterval);
  defineOperation(globalThis, 'clearTimeout', timers.clearTimeout);
  defineOperation(globalThis, 'setInterval', timers.setInterval);
  defineOperation(globalThis, 'setTimeout', timers.setTimeout);

  const buffer = require('buffer');
  defineOperation(globalThis, 'atob', buffer.atob);
  defineOperation(globalThis, 'btoa', buffer.btoa);
}

// 5. Blob, Performance and the replaceable performance attribute.
exposeInterface(globalThis, 'Blob', require('internal/blob').Blob);
exposeLazyInterfaces(globalThis, 'perf_hooks', ['Performance']);
defineReplaceableLazyAttribute(globalThis, 'perf_hooks', ['performance']);

// 6. The web stream interfaces, loaded on first use.
exposeLazyInterfaces(globalThis, 'internal/webstreams/readablestream', [
  'ReadableStream',
  'ReadableStreamDefaultReader',
  'ReadableStreamBYOBReader',
  'ReadableStreamBYOBRequest',
  'ReadableByteStreamController',
  'ReadableStreamDefaultController',
]);
exposeLazyInterfaces(globalThis, 'internal/webstreams/transformstream', [
  'TransformStream',
  'TransformStreamDefaultController',
]);
exposeLazyInterfaces(globalThis, 'internal/webstreams/writablestream', [
  'WritableStream',
  'WritableStreamDefaultWriter',
  'WritableStreamDefaultController',
]);
exposeLazyInterfaces(globalThis, 'internal/webstreams/queuingstrategies', [
  'ByteLengthQueuingStrategy',
  'CountQueuingStrategy',
]);
exposeLazyInterfaces(globalThis, 'internal/webstreams/encoding', [
  'TextEncoderStream',
  'TextDecoderStream',
]);
exposeLazyInterfaces(globalThis, 'internal/webstreams/compression', [
  'CompressionStream',
  'DecompressionStream',
]);
