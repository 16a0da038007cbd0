// Encodes texts with the reference tokenizer library, for the id comparisons
// of the tokenizer tests and benchmarks.
//   node encode.cjs NODE_MODULES TOKENIZER_JSON TEXTS_JSON OUT_JSON
// TEXTS_JSON holds an array of strings; OUT_JSON receives an array of id arrays
// (special tokens not added), in the same order.
'use strict';
const path = require('path');
const fs = require('fs');
const [modules, definition, textsFile, outFile] = process.argv.slice(2);
const { Tokenizer } = require(path.resolve(modules, 'tokenizers'));

(async () => {
  const tokenizer = Tokenizer.fromFile(definition);
  const texts = JSON.parse(fs.readFileSync(textsFile, 'utf8'));
  const out = [];
  for (const text of texts) {
    const encoding = await tokenizer.encode(text, null, { addSpecialTokens: false });
    out.push(Array.from(encoding.getIds()));
  }
  fs.writeFileSync(outFile, JSON.stringify(out));
})().catch((e) => {
  console.error(e && e.stack ? e.stack : String(e));
  process.exit(1);
});
