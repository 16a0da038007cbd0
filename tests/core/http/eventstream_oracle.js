// Encodes a fixed set of event-stream messages with @smithy/eventstream-codec
// and prints one JSON line per message: the frame's hex, its string headers in
// order and its payload's hex. Run with NODE_PATH=<repo>/.oracles/node_modules.
const { EventStreamCodec } = require("@smithy/eventstream-codec");
const { toUtf8, fromUtf8 } = require("@smithy/util-utf8");

const codec = new EventStreamCodec(toUtf8, fromUtf8);
const s = (value) => ({ type: "string", value });
const messages = [
  { headers: {}, body: new Uint8Array(0) },
  { headers: { ":message-type": s("event"), ":event-type": s("contentBlockDelta"), ":content-type": s("application/json") },
    body: fromUtf8('{"contentBlockIndex":0,"delta":{"text":"h\u00e9llo \u20ac"}}') },
  { headers: { ":message-type": s("exception"), ":exception-type": s("throttlingException"),
               flag: { type: "boolean", value: true }, off: { type: "boolean", value: false },
               b: { type: "byte", value: -3 }, sh: { type: "short", value: 513 }, i: { type: "integer", value: -70000 },
               l: { type: "long", value: { valueOf: () => 5 } }, raw: { type: "binary", value: new Uint8Array([0, 255, 7]) },
               ts: { type: "timestamp", value: new Date(1700000000000) },
               id: { type: "uuid", value: "72c1a0f0-6b2c-4bd5-9d54-7a2c1f1e1e1e" }, empty: s("") },
    body: fromUtf8('{"message":"Too many requests"}') },
  { headers: { ":message-type": s("event"), ":event-type": s("metadata") }, body: new Uint8Array(70000).fill(120) },
  { headers: { "\u00fcml": s("\u65e5\u672c") }, body: new Uint8Array([0xff, 0x00, 0x80]) },
];
for (const m of messages) {
  let frame;
  try {
    frame = codec.encode(m);
  } catch (e) {
    // Some codec versions reject a hand-made long; drop that header then.
    delete m.headers.l;
    frame = codec.encode(m);
  }
  const strings = Object.entries(m.headers).filter(([, v]) => v.type === "string").map(([k, v]) => [k, v.value]);
  console.log(JSON.stringify({ frame: Buffer.from(frame).toString("hex"), headers: strings,
                               payload: Buffer.from(m.body).toString("hex") }));
}
