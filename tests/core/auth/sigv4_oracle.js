// Signs the cases of the JSON file named by argv[2] with the AWS SDK's own
// SigV4 signer and prints one JSON line per case: its signed headers.
"use strict";
const fs = require("fs");
const crypto = require("crypto");
const { SignatureV4 } = require("@smithy/signature-v4");

class Sha256 {
  constructor(secret) {
    this.h = secret ? crypto.createHmac("sha256", Buffer.from(secret)) : crypto.createHash("sha256");
  }
  update(data) { this.h.update(typeof data === "string" ? Buffer.from(data, "utf8") : Buffer.from(data)); }
  async digest() { return new Uint8Array(this.h.digest()); }
}

async function main() {
  const cases = JSON.parse(fs.readFileSync(process.argv[2], "utf8"));
  for (const c of cases) {
    const url = new URL(c.url);
    const query = {};
    for (const [k, v] of url.searchParams) query[k] = query[k] === undefined ? v : [].concat(query[k], v);
    const headers = { host: url.host };
    for (const [k, v] of c.headers || []) headers[k] = v;
    const signer = new SignatureV4({
      credentials: { accessKeyId: c.access_key, secretAccessKey: c.secret_key, sessionToken: c.session_token },
      region: c.region, service: c.service, sha256: Sha256, uriEscapePath: true, applyChecksum: false,
    });
    const signed = await signer.sign({
      method: c.method, protocol: url.protocol, hostname: url.hostname, port: url.port || undefined,
      path: url.pathname, query, headers, body: c.body,
    }, { signingDate: new Date(c.time * 1000) });
    const out = {};
    for (const [k, v] of Object.entries(signed.headers)) out[k.toLowerCase()] = v;
    process.stdout.write(JSON.stringify(out) + "\n");
  }
}
main().catch((e) => { console.error(e); process.exit(1); });
