'use strict';
// Samples the script code of a whole run and prints the hottest entries,
// by their own samples and with what they call, to stderr at exit:
//   vorn -r bench/common/sampler.cjs FILE...
// SAMPLER_INTERVAL (microseconds, default 100), SAMPLER_DEPTH (frames,
// default 16) and SAMPLER_ROWS (default 40) tune it; the add-on is
// script_sampler.vorn of the build (SAMPLER_ADDON, default out/).
const path = require('path');
const addon = require(process.env.SAMPLER_ADDON ??
  path.join(__dirname, '../../out/script_sampler.vorn'));
addon.start(+(process.env.SAMPLER_INTERVAL ?? 100),
            +(process.env.SAMPLER_DEPTH ?? 16));
process.on('exit', () => {
  process.stderr.write(addon.stop(+(process.env.SAMPLER_ROWS ?? 40)));
});
