// Reads names and types from a layout-0x28 app-info file with the npm package
// binary-vdf-parser (installed in bench/ only). Prints ms=, MB/s= and apps=
// like bench_appinfo --time.
import fs from 'node:fs';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const { readVdf } = require('binary-vdf-parser');

const [path, repsText] = process.argv.slice(2);
const reps = Number(repsText || 1);
let best = Infinity;
let apps = 0;
for (let i = 0; i < reps; i++) {
  const start = process.hrtime.bigint();
  const infos = readVdf(fs.readFileSync(path));
  const names = new Map();
  for (const info of infos) {
    const common = info.appinfo && info.appinfo.common;
    if (common && common.name) names.set(info.appinfo.appid, [common.name, common.type || '']);
  }
  const ms = Number(process.hrtime.bigint() - start) / 1e6;
  best = Math.min(best, ms);
  apps = names.size;
}
const mb = fs.statSync(path).size / 1e6;
console.log(`ms=${best.toFixed(1)} MB/s=${(mb / (best / 1000)).toFixed(1)} apps=${apps}`);
