#!/usr/bin/env node
// Regenerates data/pricing.json from the public price data of the npm package
// @pydantic/genai-prices (MIT). Usage:
//   node data/scripts/pricing_generate.cjs [--date YYYY-MM-DD] [--package DIR] [--out FILE]
// The package is looked up under .oracles/node_modules (scripts/setup --oracles).
//
// Rules: one entry per model id and per exact-match alias, lower-case (the price
// data matches model names without regard to case); the price in force at noon UTC
// of --date (default: today); the base tier of tiered prices; per-million prices
// divided by 10^6. A name priced by several providers takes the price of the first
// provider whose own model pattern claims the name (the model's maker), else of the
// first provider in the data's order. Models with neither an input nor an output
// token price (audio hours, per-request prices) are left out.
'use strict';
const fs = require('fs');
const path = require('path');
const vm = require('vm');

function arg(name, fallback) {
  const i = process.argv.indexOf(name);
  return i > 0 && i + 1 < process.argv.length ? process.argv[i + 1] : fallback;
}

const root = path.resolve(__dirname, '..', '..');
const pkgDir = arg('--package', path.join(root, '.oracles', 'node_modules', '@pydantic', 'genai-prices'));
const outFile = arg('--out', path.join(root, 'data', 'pricing.json'));
const date = arg('--date', new Date().toISOString().slice(0, 10));
if (!/^\d{4}-\d{2}-\d{2}$/.test(date)) throw new Error(`--date must be YYYY-MM-DD, got ${date}`);
const at = new Date(`${date}T12:00:00Z`);

const pkg = JSON.parse(fs.readFileSync(path.join(pkgDir, 'package.json'), 'utf8'));

// The package keeps its data in a module-level constant that it does not export;
// evaluate the bundle with one extra export rather than re-deriving the data.
function loadProviders() {
  let src = fs.readFileSync(path.join(pkgDir, 'dist', 'index.cjs'), 'utf8');
  const m = /exports\.REMOTE_DATA_JSON_URL=(\w+);/.exec(src);
  const d = /^"use strict";Object\.defineProperty\(exports,Symbol\.toStringTag,\{value:"Module"\}\);const (\w+)=\[/.exec(src);
  if (!m || !d) throw new Error(`unexpected layout of ${pkg.name} ${pkg.version}: cannot find its data`);
  src = src.replace(m[0], `exports.__providers=${d[1]};${m[0]}`);
  const mod = { exports: {} };
  vm.runInThisContext(`(function(exports,require,module){${src}\n})`)(mod.exports, require, mod);
  const providers = mod.exports.__providers;
  if (!Array.isArray(providers) || !providers.every((p) => p && p.id && Array.isArray(p.models))) {
    throw new Error('the package data is not a list of providers');
  }
  return providers;
}

function matches(logic, name) {
  if (!logic) return false;
  if ('or' in logic) return logic.or.some((l) => matches(l, name));
  if ('and' in logic) return logic.and.every((l) => matches(l, name));
  const lower = (s) => s.toLowerCase();
  if ('equals' in logic) return name === lower(logic.equals);
  if ('starts_with' in logic) return name.startsWith(lower(logic.starts_with));
  if ('ends_with' in logic) return name.endsWith(lower(logic.ends_with));
  if ('contains' in logic) return name.includes(lower(logic.contains));
  if ('regex' in logic) return new RegExp(logic.regex).test(name);
  throw new Error(`unknown match logic ${JSON.stringify(logic)}`);
}

function exactNames(logic) {
  if ('equals' in logic) return [logic.equals];
  if ('or' in logic) return logic.or.flatMap(exactNames);
  return [];
}

function constraintHolds(c) {
  if (!c) return true;
  if (c.type === 'start_date') return new Date(`${c.start_date}T00:00:00Z`) <= at;
  if (c.type === 'time_of_date') {
    const t = at.toISOString().slice(11, 19);
    const s = c.start_time.replace('Z', ''), e = c.end_time.replace('Z', '');
    return s <= e ? s <= t && t < e : t >= s || t < e;
  }
  throw new Error(`unknown price constraint ${JSON.stringify(c)}`);
}

// The price list in force: the last conditional entry whose constraint holds,
// else the first entry (the same choice the package makes).
function currentPrices(model) {
  if (!Array.isArray(model.prices)) return model.prices;
  for (const p of [...model.prices].reverse()) if (constraintHolds(p.constraint)) return p.prices;
  return model.prices[0].prices;
}

function perToken(v) {
  if (v === undefined || v === null) return undefined;
  const base = typeof v === 'object' ? v.base : v;
  if (typeof base !== 'number' || !Number.isFinite(base) || base < 0) throw new Error(`bad price ${JSON.stringify(v)}`);
  return base / 1e6;
}

const providers = loadProviders();
const owner = new Map();  // name -> {provider index, claimed by maker, entry}
providers.forEach((provider, pi) => {
  for (const model of provider.models) {
    const prices = currentPrices(model);
    const input = perToken(prices.input_mtok);
    const output = perToken(prices.output_mtok);
    if (input === undefined && output === undefined) continue;
    const entry = { input_cost_per_token: input ?? 0, output_cost_per_token: output ?? 0 };
    const read = perToken(prices.cache_read_mtok);
    const write = perToken(prices.cache_write_mtok);
    if (read !== undefined) entry.cache_read_input_token_cost = read;
    if (write !== undefined) entry.cache_creation_input_token_cost = write;
    for (const name of new Set([model.id, ...exactNames(model.match)].map((n) => n.toLowerCase().trim()))) {
      if (!name) continue;
      const claimed = matches(provider.model_match, name);
      const prev = owner.get(name);
      if (!prev || (claimed && !prev.claimed)) owner.set(name, { claimed, entry });
    }
  }
});

const names = [...owner.keys()].sort();
for (const must of ['gpt-4o', 'gpt-4o-mini', 'gpt-4o-2024-08-06']) {
  if (!owner.has(must)) throw new Error(`generated table lacks ${must}`);
}
// One model per line keeps diffs of a regenerated table readable.
const lines = names.map((n) => `    ${JSON.stringify(n)}: ${JSON.stringify(owner.get(n).entry)}`);
fs.writeFileSync(outFile, `{\n  "models": {\n${lines.join(',\n')}\n  }\n}\n`);
console.log(`${path.relative(root, outFile)}: ${names.length} models from ${pkg.name} ${pkg.version}, prices as of ${date}`);
