// Decodes every message a test subscriber received from the edge node with the npm package
// sparkplug-payload (not our own code) and checks the node's rules: births before data, sequence
// numbers without gaps, the death's birth/death number, aliases resolvable from the births, and
// every data row equal to its CSV row, once.
//
// node checkmessages.js MESSAGES ROWS
//   MESSAGES: one message a line, "TOPIC HEXPAYLOAD", in the order received
//   ROWS: the CSV rows expected, "DEVICE RECORD P C S T" ("null" for an empty value)
// Prints "key=value" lines of what it found; problems on standard error, exit code 1.
'use strict';
const fs = require('fs');
const sparkplug = require('sparkplug-payload').get('spBv1.0');

const problems = [];
const found = {nbirth: 0, ndeath: 0, dbirth: 0, ddeath: 0, ddata: 0, historical: 0, live: 0, doubled: 0,
               missing: 0, unexpected: 0, ndeath_bdseq_match: 0, rebirth_answered: 0, dbirth_with_header: 0};
const num = (v) => (v === null || v === undefined ? v : Number(v));

// A message the same as one before, payload and all, is the broker's second delivery to a subscriber
// whose acknowledgement it did not get (it stopped): the node sent it once.
const seen = new Set();
const messages = fs.readFileSync(process.argv[2], 'utf8').split('\n').filter((l) => l.length > 0 && !seen.has(l) && seen.add(l)).map((line) => {
    const at = line.lastIndexOf(' ');
    return {topic: line.slice(0, at), payload: sparkplug.decodePayload(Buffer.from(line.slice(at + 1), 'hex'))};
});
const bdSeqs = [];

let bdSeq = null;       // of the last node birth
let seq = null;         // of the last message with one
let nodeAliases = null; // alias -> name of the node's metrics
const devices = {};     // device -> {born, aliases}
const published = {};   // "device record" -> {values, count}
let rebirthAsked = false;

for (const {topic, payload} of messages) {
    const parts = topic.split('/');
    const kind = parts[2];
    const device = parts[4];
    const metricSeq = num(payload.seq);
    if (kind === 'NCMD') {
        rebirthAsked = payload.metrics.some((m) => m.name === 'Node Control/Rebirth' && m.value === true);
        continue;
    }
    if (kind === 'NDEATH') {
        found.ndeath++;
        const metric = payload.metrics.find((m) => m.name === 'bdSeq');
        if (metric && num(metric.value) === bdSeq) found.ndeath_bdseq_match++;
        else problems.push(`NDEATH bdSeq ${metric && num(metric.value)} is not the birth's ${bdSeq}`);
        seq = null;
        continue;
    }
    if (kind === 'NBIRTH') {
        found.nbirth++;
        if (rebirthAsked) found.rebirth_answered++;
        rebirthAsked = false;
        if (metricSeq !== 0) problems.push(`NBIRTH seq ${metricSeq}, not 0`);
        const metric = payload.metrics.find((m) => m.name === 'bdSeq');
        if (!metric) problems.push('NBIRTH without bdSeq');
        bdSeq = metric ? num(metric.value) : null;
        bdSeqs.push(bdSeq);
        if (!payload.metrics.some((m) => m.name === 'Node Control/Rebirth' && m.value === false))
            problems.push('NBIRTH without Node Control/Rebirth = false');
        nodeAliases = {};
        for (const m of payload.metrics) if (m.alias !== undefined && m.alias !== null) nodeAliases[num(m.alias)] = m.name;
        for (const d of Object.values(devices)) d.born = false;
        seq = 0;
        continue;
    }
    if (seq === null) {
        problems.push(`${kind} ${device || ''} before the node's birth`);
    } else if (metricSeq !== (seq + 1) % 256) {
        problems.push(`${kind} ${device || ''}: seq ${metricSeq} after ${seq}`);
    }
    seq = metricSeq;
    const d = (devices[device] = devices[device] || {born: false, aliases: {}});
    if (kind === 'DBIRTH') {
        found.dbirth++;
        // The instrument's own header (the blank one before it answered has an empty model).
        if (payload.metrics.some((m) => m.name === 'Properties/产品型号' && m.value)) found.dbirth_with_header++;
        d.born = true;
        d.aliases = {};
        for (const m of payload.metrics) {
            if (m.alias === undefined || m.alias === null) continue;
            const alias = num(m.alias);
            if (alias in nodeAliases) problems.push(`${device}: alias ${alias} is also the node's`);
            for (const [other, od] of Object.entries(devices))
                if (other !== device && od.born && alias in od.aliases) problems.push(`${device}: alias ${alias} is also ${other}'s`);
            d.aliases[alias] = m.name;
        }
    } else if (kind === 'DDEATH') {
        found.ddeath++;
        d.born = false;
    } else if (kind === 'DDATA') {
        found.ddata++;
        if (!d.born) problems.push(`DDATA of ${device} while it is not born`);
        const values = {};
        let historical = null;
        for (const m of payload.metrics) {
            const name = d.aliases[num(m.alias)];
            if (name === undefined) problems.push(`${device}: alias ${num(m.alias)} not in its birth`);
            values[name] = m.isNull ? null : num(m.value);
            if (historical !== null && historical !== !!m.isHistorical) problems.push(`${device}: mixed historical marks`);
            historical = !!m.isHistorical;
        }
        found[historical ? 'historical' : 'live']++;
        const key = `${device} ${values['Record Number']}`;
        const entry = (published[key] = published[key] || {values, count: 0});
        entry.count++;
        if (entry.count === 2) found.doubled++;
    }
}

const names = ['Pressure', 'Current', 'Static Pressure', 'Temperature'];
const expected = fs.readFileSync(process.argv[3], 'utf8').split('\n').filter((l) => l.length > 0);
const keys = new Set();
for (const line of expected) {
    const [device, record, ...values] = line.split(' ');
    const key = `${device} ${Number(record)}`;
    keys.add(key);
    const entry = published[key];
    if (!entry) {
        // A dead station's empty rows are not data.
        if (values.every((v) => v === 'null')) continue;
        found.missing++;
        if (found.missing <= 5) problems.push(`row ${key} never published`);
        continue;
    }
    names.forEach((name, i) => {
        const want = values[i] === 'null' ? null : Number(values[i]);
        const got = entry.values[name];
        if (want === null ? got !== null : got === null || Math.abs(got - want) > 1e-3 * Math.max(1, Math.abs(want)))
            problems.push(`row ${key} ${name}: published ${got}, file ${values[i]}`);
    });
}
for (const key of Object.keys(published))
    if (!keys.has(key)) {
        found.unexpected++;
        if (found.unexpected <= 5) problems.push(`row ${key} published but not in the file`);
    }

for (const [key, value] of Object.entries(found)) console.log(`${key}=${value}`);
console.log(`bdseqs=${bdSeqs.join(',')}`);
for (const problem of problems.slice(0, 20)) console.error(problem);
process.exit(problems.length === 0 ? 0 : 1);
