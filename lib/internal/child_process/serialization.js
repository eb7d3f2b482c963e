'use strict';

// The two message formats of the IPC channel. Each one sets a channel up,
// turns one read chunk into the messages it completes, and writes one message
// (with an optional handle) into a write request.

const {
  ArrayPrototypePush,
  JSONParse,
  JSONStringify,
  StringPrototypeIndexOf,
  StringPrototypeSlice,
  Symbol,
} = primordials;
const { Buffer, constants: { MAX_LENGTH, MAX_STRING_LENGTH } } =
  require('buffer');
const { StringDecoder } = require('string_decoder');
const { streamBaseState, kLastWriteWasAsync } =
  internalBinding('stream_wrap');
const {
  codes: { ERR_BUFFER_TOO_LARGE, ERR_STRING_TOO_LONG },
} = require('internal/errors');

const kMessageBuffer = Symbol('kMessageBuffer');
const kMessageBufferSize = Symbol('kMessageBufferSize');
const kJSONBuffer = Symbol('kJSONBuffer');
const kStringDecoder = Symbol('kStringDecoder');

// How much of an unfinished message a peer may make this process hold. A
// peer that sends more loses the channel instead of exhausting our memory.
// Tests lower them.
const limits = {
  json: MAX_STRING_LENGTH,
  advanced: MAX_LENGTH,
};

const json = {
  initMessageChannel(channel) {
    channel[kJSONBuffer] = '';
    channel[kStringDecoder] = undefined;
  },

  // Complete messages are pushed onto `messages` as they are read, so that
  // a read which fails part-way still delivers what came before the fault.
  parseChannelMessages(channel, readData, messages) {
    if (readData.length === 0) return;

    channel[kStringDecoder] ??= new StringDecoder('utf8');
    const chunk = channel[kStringDecoder].write(readData);
    let start = 0;
    let end = StringPrototypeIndexOf(chunk, '\n');
    if (end === -1) {
      if (channel[kJSONBuffer].length + chunk.length > limits.json) {
        channel[kJSONBuffer] = '';
        throw new ERR_STRING_TOO_LONG();
      }
      channel[kJSONBuffer] += chunk;
      channel.buffering = channel[kJSONBuffer].length !== 0;
      return;
    }
    // The first line completes what earlier reads left over.
    let line = channel[kJSONBuffer] + StringPrototypeSlice(chunk, 0, end);
    channel[kJSONBuffer] = '';
    for (;;) {
      ArrayPrototypePush(messages, JSONParse(line));
      start = end + 1;
      end = StringPrototypeIndexOf(chunk, '\n', start);
      if (end === -1) break;
      line = StringPrototypeSlice(chunk, start, end);
    }
    const rest = StringPrototypeSlice(chunk, start);
    if (rest.length > limits.json) throw new ERR_STRING_TOO_LONG();
    channel[kJSONBuffer] = rest;
    channel.buffering = rest.length !== 0;
  },

  writeChannelMessage(channel, req, message, handle) {
    const string = JSONStringify(message) + '\n';
    return channel.writeUtf8String(req, string, handle);
  },
};

let v8;
let ChildProcessSerializer;
let ChildProcessDeserializer;
const kArrayBufferViewTag = 0;
const kNotArrayBufferViewTag = 1;

function lazySerializers() {
  if (ChildProcessSerializer !== undefined) return;
  v8 = require('v8');
  const { isArrayBufferView } = require('internal/util/types');

  // Host objects other than byte views travel as their own enumerable
  // properties, the way JSON would see them.
  ChildProcessSerializer = class extends v8.DefaultSerializer {
    _writeHostObject(object) {
      if (isArrayBufferView(object)) {
        this.writeUint32(kArrayBufferViewTag);
        return super._writeHostObject(object);
      }
      this.writeUint32(kNotArrayBufferViewTag);
      this.writeValue({ ...object });
    }
  };

  ChildProcessDeserializer = class extends v8.DefaultDeserializer {
    _readHostObject() {
      const tag = this.readUint32();
      if (tag === kArrayBufferViewTag)
        return super._readHostObject();
      // The peer broke the format; the channel is closed over this.
      if (tag !== kNotArrayBufferViewTag)
        throw new Error(`Unknown host object tag ${tag} in a channel message`);
      return this.readValue();
    }
  };
}

const advanced = {
  initMessageChannel(channel) {
    channel[kMessageBuffer] = [];
    channel[kMessageBufferSize] = 0;
    channel.buffering = false;
  },

  parseChannelMessages(channel, readData, messages) {
    if (readData.length === 0) return;
    lazySerializers();

    ArrayPrototypePush(channel[kMessageBuffer], readData);
    channel[kMessageBufferSize] += readData.length;

    // A length prefix may itself be split over reads.
    while (channel[kMessageBufferSize] >= 4) {
      if (channel[kMessageBuffer][0].length < 4)
        channel[kMessageBuffer] = [joinChunks(channel)];
      const first = channel[kMessageBuffer][0];
      const size = (first[0] << 24 | first[1] << 16 | first[2] << 8 |
                    first[3]) >>> 0;
      if (size > limits.advanced) {
        channel[kMessageBuffer] = [];
        channel[kMessageBufferSize] = 0;
        channel.buffering = false;
        throw new ERR_BUFFER_TOO_LARGE(limits.advanced);
      }
      if (channel[kMessageBufferSize] < 4 + size) break;

      const whole = channel[kMessageBuffer].length === 1 ?
        channel[kMessageBuffer][0] : joinChunks(channel);
      const body = whole.subarray(4, 4 + size);
      const deserializer = new ChildProcessDeserializer(body);
      deserializer.readHeader();
      ArrayPrototypePush(messages, deserializer.readValue());

      const rest = whole.subarray(4 + size);
      channel[kMessageBuffer] = rest.length ? [rest] : [];
      channel[kMessageBufferSize] = rest.length;
    }
    channel.buffering = channel[kMessageBufferSize] > 0;
  },

  writeChannelMessage(channel, req, message, handle) {
    lazySerializers();
    const ser = new ChildProcessSerializer();
    // Room for the length, filled in once the size is known.
    ser.writeRawBytes(new Uint8Array(4));
    ser.writeHeader();
    ser.writeValue(message);
    const serializedMessage = ser.releaseBuffer();
    const size = serializedMessage.length - 4;
    serializedMessage.writeUInt32BE(size, 0);
    const result = channel.writeBuffer(req, serializedMessage, handle);
    // The bytes must outlive an asynchronous write.
    if (streamBaseState[kLastWriteWasAsync]) req.buffer = serializedMessage;
    return result;
  },
};

function joinChunks(channel) {
  return Buffer.concat(channel[kMessageBuffer], channel[kMessageBufferSize]);
}

module.exports = { advanced, json, limits };
