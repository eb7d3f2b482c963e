'use strict';

// Domain names to and from their ASCII form (UTS #46), for the legacy url
// parser (lenient) and dns.
const { toASCII, toUnicode } = internalBinding('icu');
module.exports = { toASCII, toUnicode };
