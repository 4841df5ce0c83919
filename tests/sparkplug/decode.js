// Prints a payload (hex, the first argument) as the npm package sparkplug-payload decodes it, one
// line per member: "seq=..", "timestamp=.." and per metric "name|alias|type|value|historical|null|properties"
// (the package gives a null metric as the value null).
'use strict';
const sparkplug = require('sparkplug-payload').get('spBv1.0');
const payload = sparkplug.decodePayload(Buffer.from(process.argv[2], 'hex'));
const text = (v) => (v === null || v === undefined ? '-' : typeof v === 'object' && 'low' in v ? v.toString() : String(v));
console.log(`seq=${text(payload.seq)}`);
console.log(`timestamp=${text(payload.timestamp)}`);
for (const m of payload.metrics) {
    const properties = m.properties
        ? Object.entries(m.properties).map(([k, p]) => `${k}:${p.type}:${text(p.value)}`).join(',')
        : '';
    console.log([m.name === undefined ? '-' : m.name, text(m.alias), m.type, text(m.value), !!m.isHistorical,
                 m.value === null || m.value === undefined,
                 properties].join('|'));
}
