#!/usr/bin/env node
// Validates an OTLP/JSON trace file (one ExportTraceServiceRequest per line)
// against the OpenTelemetry protobuf definitions, then against the OTLP rules
// that the definitions cannot express.
//
//   node tests/otlp/check_otlp.mjs FILE [--expect-spans N]
//
// The definitions are the protobufjs classes that pbjs generated from the
// opentelemetry-proto files for @opentelemetry/otlp-transformer (0.216.0 is
// the last release that ships them; later ones hand-write their encoders).
// They are static classes with no reflection, so field names come from each
// class's prototype and field types are read back from toObject conversions.

import { createRequire } from "node:module";
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { fileURLToPath } from "node:url";

const require = createRequire(new URL("../../ui/package.json", import.meta.url));
const otel = require("@opentelemetry/otlp-transformer/build/src/generated/root.js").opentelemetry;

const Request = otel.proto.collector.trace.v1.ExportTraceServiceRequest;
const SpanKind = otel.proto.trace.v1.Span.SpanKind;

// OTLP/JSON writes these bytes fields as hex; every other bytes field is base64.
const HEX_ID_KEYS = new Set(["traceId", "spanId", "parentSpanId"]);

const isPlainObject = (v) => v !== null && typeof v === "object" && !Array.isArray(v);
const isMessage = (v) => isPlainObject(v) && typeof v.constructor?.fromObject === "function";
const isBytes = (v) => v instanceof Uint8Array;
const hexOf = (bytes) => Buffer.from(bytes).toString("hex");

// A generated class declares each field as a data property on its prototype;
// oneof names are accessors and methods are functions, neither is a field.
const fieldCache = new Map();
function fieldsOf(Ctor) {
  let fields = fieldCache.get(Ctor);
  if (!fields) {
    fields = new Set();
    for (const [name, d] of Object.entries(Object.getOwnPropertyDescriptors(Ctor.prototype))) {
      if ("value" in d && typeof d.value !== "function") fields.add(name);
    }
    fieldCache.set(Ctor, fields);
  }
  return fields;
}

const join = (path, key) => (typeof key === "number" ? `${path}[${key}]` : path ? `${path}.${key}` : key);

// Hex ids become bytes, as the OTLP JSON mapping requires before the message is built.
function hexIdsToBytes(json, path, errors) {
  if (Array.isArray(json)) return json.map((v, i) => hexIdsToBytes(v, join(path, i), errors));
  if (!isPlainObject(json)) return json;
  const out = {};
  for (const [k, v] of Object.entries(json)) {
    if (HEX_ID_KEYS.has(k) && typeof v === "string") {
      if (!/^(?:[0-9a-fA-F]{2})*$/.test(v)) {
        errors.push(`${join(path, k)}: "${v}" is not hex`);
        out[k] = v;
      } else {
        out[k] = Buffer.from(v, "hex");
      }
    } else {
      out[k] = hexIdsToBytes(v, join(path, k), errors);
    }
  }
  return out;
}

// fromObject drops keys it does not know, so the input is walked beside the
// built message and every key must be a field of that message's type.
function checkKnownFields(json, message, path, errors) {
  const fields = fieldsOf(message.constructor);
  for (const [k, v] of Object.entries(json)) {
    const p = join(path, k);
    if (!fields.has(k)) {
      errors.push(`${p}: unknown field of ${message.constructor.name}`);
      continue;
    }
    const m = message[k];
    if (isPlainObject(v) && isMessage(m)) checkKnownFields(v, m, p, errors);
    else if (Array.isArray(v) && Array.isArray(m)) {
      v.forEach((item, i) => {
        if (isPlainObject(item) && isMessage(m[i])) checkKnownFields(item, m[i], join(p, i), errors);
      });
    }
  }
}

const describe = (v) => (v === null ? "null" : Array.isArray(v) ? "an array" : typeof v === "string" ? `"${v}"` : String(v));

// Compares the input with what came back from encode/decode. `back` holds
// 64-bit integers as decimal strings, enums as numbers and bytes as arrays;
// `probe` holds them as numbers, enum names and Uint8Arrays, which is how a
// field's proto type is told apart. The input must be in the canonical OTLP/JSON
// form: 64-bit integers as decimal strings, enums and other numbers as JSON
// numbers, so that any receiver reads it the same way.
function compareRoundTrip(json, back, probe, path, key, errors) {
  if (isBytes(probe)) {
    if (HEX_ID_KEYS.has(key)) {
      // Malformed hex was reported already, and the id rules check the length.
      if (typeof json === "string" && /^(?:[0-9a-fA-F]{2})*$/.test(json) && json.toLowerCase() !== hexOf(probe)) {
        errors.push(`${path}: does not survive an encode/decode round trip`);
      }
    } else if (typeof json !== "string" || Buffer.from(json, "base64").toString("base64") !== Buffer.from(probe).toString("base64")) {
      errors.push(`${path}: expected base64 bytes, got ${describe(json)}`);
    }
    return;
  }
  if (typeof back === "string" && typeof probe === "number") {
    if (typeof json !== "string" || !/^-?\d+$/.test(json) || BigInt(json) !== BigInt(back)) {
      errors.push(`${path}: expected a 64-bit integer as a decimal string, got ${describe(json)}`);
    }
    return;
  }
  if (typeof back === "number" && typeof probe === "string") {
    if (json !== back) errors.push(`${path}: expected an enum value as a JSON integer, got ${describe(json)}`);
    return;
  }
  if (typeof back === "number") {
    // JSON has no NaN or infinities; the proto3 mapping spells them as strings.
    const ok =
      typeof json === "number"
        ? json === back
        : (json === "NaN" && Number.isNaN(back)) ||
          (json === "Infinity" && back === Infinity) ||
          (json === "-Infinity" && back === -Infinity);
    if (!ok) errors.push(`${path}: expected a JSON number, got ${describe(json)}`);
    return;
  }
  if (typeof back === "string" || typeof back === "boolean") {
    if (json !== back) errors.push(`${path}: expected a ${typeof back}, got ${describe(json)}`);
    return;
  }
  if (Array.isArray(back)) {
    if (!Array.isArray(json)) {
      errors.push(`${path}: expected an array, got ${describe(json)}`);
      return;
    }
    if (json.length !== back.length) {
      errors.push(`${path}: ${json.length} items in, ${back.length} after a round trip`);
      return;
    }
    json.forEach((item, i) => compareRoundTrip(item, back[i], probe[i], join(path, i), key, errors));
    return;
  }
  if (isPlainObject(back)) {
    if (!isPlainObject(json)) {
      errors.push(`${path}: expected an object, got ${describe(json)}`);
      return;
    }
    for (const k of new Set([...Object.keys(json), ...Object.keys(back)])) {
      const p = join(path, k);
      if (!(k in back)) errors.push(`${p}: ${describe(json[k])} is lost in an encode/decode round trip`);
      else if (!(k in json)) {
        if (!(Array.isArray(back[k]) && back[k].length === 0)) errors.push(`${p}: appears only after a round trip`);
      } else compareRoundTrip(json[k], back[k], probe[k], p, k, errors);
    }
    return;
  }
  errors.push(`${path}: unexpected ${describe(back)} after a round trip`);
}

// Proto checks of one parsed line; returns the reasons it is not a valid request.
function checkAgainstDefinitions(json) {
  const errors = [];
  const prepared = hexIdsToBytes(json, "", errors);
  let message;
  try {
    message = Request.fromObject(prepared);
  } catch (e) {
    return [...errors, `not an ExportTraceServiceRequest: ${e.message}`];
  }
  checkKnownFields(json, message, "", errors);
  const invalid = Request.verify(message);
  if (invalid) errors.push(`fails verify: ${invalid}`);
  if (errors.length) return errors;

  const encoded = Request.encode(message).finish();
  const decoded = Request.decode(encoded);
  const reencoded = Request.encode(decoded).finish();
  if (Buffer.compare(Buffer.from(encoded), Buffer.from(reencoded)) !== 0) {
    errors.push("encodes differently after a decode");
  }
  const back = Request.toObject(decoded, { arrays: true, longs: String, bytes: Array });
  const probe = Request.toObject(decoded, { arrays: true, longs: Number, enums: String });
  compareRoundTrip(json, back, probe, "", "", errors);
  return errors;
}

const ZERO = /^0+$/;

function checkId(errors, path, value, digits) {
  if (typeof value !== "string" || !new RegExp(`^[0-9a-fA-F]{${digits}}$`).test(value)) {
    errors.push(`${path}: expected ${digits} hex digits, got ${describe(value)}`);
  } else if (ZERO.test(value)) {
    errors.push(`${path}: all zero is an invalid id`);
  }
}

const listOf = (v) => (Array.isArray(v) ? v : []);

// The spans of a request with their paths, read defensively so that a line
// that failed other checks still lends its spans to parent resolution.
function spansOf(json) {
  const found = [];
  listOf(json.resourceSpans).forEach((rs, i) =>
    listOf(rs?.scopeSpans).forEach((ss, j) =>
      listOf(ss?.spans).forEach((span, k) => {
        if (isPlainObject(span)) found.push({ path: `resourceSpans[${i}].scopeSpans[${j}].spans[${k}]`, span });
      }),
    ),
  );
  return found;
}

// The OTLP rules on a span that the proto types leave open.
function checkSpanRules({ path, span }, errors) {
  checkId(errors, `${path}.traceId`, span.traceId, 32);
  checkId(errors, `${path}.spanId`, span.spanId, 16);
  // An empty parentSpanId is the proto3 default: a root span.
  if (span.parentSpanId !== undefined && span.parentSpanId !== "") {
    checkId(errors, `${path}.parentSpanId`, span.parentSpanId, 16);
  }
  listOf(span.links).forEach((link, l) => {
    checkId(errors, `${path}.links[${l}].traceId`, link.traceId, 32);
    checkId(errors, `${path}.links[${l}].spanId`, link.spanId, 16);
  });
  if (span.startTimeUnixNano === undefined || span.endTimeUnixNano === undefined) {
    errors.push(`${path}: startTimeUnixNano and endTimeUnixNano are required`);
  } else if (BigInt(span.startTimeUnixNano) > BigInt(span.endTimeUnixNano)) {
    errors.push(`${path}: ends (${span.endTimeUnixNano}) before it starts (${span.startTimeUnixNano})`);
  }
  if (span.kind !== undefined && !Object.values(SpanKind).includes(span.kind)) {
    errors.push(`${path}.kind: ${describe(span.kind)} is not a SpanKind`);
  }
}

/**
 * Checks the text of an OTLP/JSON lines file.
 * Returns { errors: [{line, reason}], notes: [{line, reason}], summary }.
 */
export function checkOtlpText(text, { expectSpans } = {}) {
  const errors = [];
  const notes = [];
  const summary = { requests: 0, resourceSpans: 0, spans: 0, traces: 0 };
  const lines = text.split("\n");
  if (lines.at(-1) === "") lines.pop();
  const allSpans = [];

  lines.forEach((raw, index) => {
    const line = index + 1;
    const fail = (reason) => errors.push({ line, reason });
    let json;
    try {
      json = JSON.parse(raw);
    } catch (e) {
      fail(`not JSON: ${e.message}`);
      return;
    }
    if (!isPlainObject(json)) {
      fail(`expected a JSON object, got ${describe(json)}`);
      return;
    }
    summary.requests++;
    summary.resourceSpans += listOf(json.resourceSpans).length;
    const spans = spansOf(json);
    for (const { path, span } of spans) {
      const lower = (id) => (typeof id === "string" ? id.toLowerCase() : "");
      allSpans.push({ line, path, traceId: lower(span.traceId), spanId: lower(span.spanId), parentSpanId: lower(span.parentSpanId) });
    }
    const errorsHere = checkAgainstDefinitions(json);
    // The rules read ids and times as the definitions accepted them.
    if (!errorsHere.length) for (const s of spans) checkSpanRules(s, errorsHere);
    errorsHere.forEach(fail);
  });

  // Spans of one turn may be split over lines, so parents resolve over the file.
  const byId = new Map();
  for (const s of allSpans) {
    if (!s.traceId || !s.spanId) continue; // reported on its own line
    const id = `${s.traceId}/${s.spanId}`;
    const seen = byId.get(id);
    if (seen)
      errors.push({
        line: s.line,
        reason: `${s.path}: span ${s.spanId} of trace ${s.traceId} repeats the span at line ${seen.line} ${seen.path}`,
      });
    else byId.set(id, s);
  }
  // Grouped per line, so one lost parent does not bury the output.
  const missing = new Map();
  const elsewhere = new Map();
  const tally = (map, key, entry) => {
    const seen = map.get(key);
    map.set(key, seen ? { ...seen, count: seen.count + 1 } : { ...entry, count: 1 });
  };
  for (const s of allSpans) {
    // Malformed ids were reported on their own line.
    if (!/^[0-9a-f]{32}$/.test(s.traceId) || !/^[0-9a-f]{16}$/.test(s.parentSpanId)) continue;
    const parent = byId.get(`${s.traceId}/${s.parentSpanId}`);
    if (!parent) {
      tally(missing, `${s.line}/${s.traceId}/${s.parentSpanId}`, {
        line: s.line,
        path: s.path,
        traceId: s.traceId,
        parentSpanId: s.parentSpanId,
      });
    } else if (parent.line !== s.line) {
      tally(elsewhere, `${s.line}/${parent.line}`, { line: s.line, parentLine: parent.line });
    }
  }
  for (const { line, path, traceId, parentSpanId, count } of missing.values()) {
    const more = count > 1 ? ` (and ${count - 1} more spans of this line)` : "";
    errors.push({ line, reason: `${path}: parentSpanId ${parentSpanId} names no span of trace ${traceId} in the file${more}` });
  }
  for (const { line, parentLine, count } of elsewhere.values()) {
    notes.push({ line, reason: `${count} span${count === 1 ? " has its" : "s have their"} parent on line ${parentLine}` });
  }

  summary.spans = allSpans.length;
  summary.traces = new Set(allSpans.map((s) => s.traceId)).size;
  if (expectSpans !== undefined && summary.spans !== expectSpans) {
    errors.push({ line: 0, reason: `expected ${expectSpans} spans, found ${summary.spans}` });
  }
  errors.sort((a, b) => a.line - b.line);
  return { errors, notes, summary };
}

function main(argv) {
  const usage = "usage: node tests/otlp/check_otlp.mjs FILE [--expect-spans N]";
  let file;
  let expectSpans;
  for (let i = 0; i < argv.length; i++) {
    if (argv[i] === "--expect-spans") {
      const n = argv[++i];
      if (!/^\d+$/.test(n ?? "")) {
        console.error(usage);
        return 2;
      }
      expectSpans = Number(n);
    } else if (file === undefined && !argv[i].startsWith("--")) {
      file = argv[i];
    } else {
      console.error(usage);
      return 2;
    }
  }
  if (file === undefined) {
    console.error(usage);
    return 2;
  }
  let text;
  try {
    text = readFileSync(file, "utf8");
  } catch (e) {
    console.error(`${file}: ${e.message}`);
    return 1;
  }
  const { errors, notes, summary } = checkOtlpText(text, { expectSpans });
  for (const n of notes) console.log(`line ${n.line}: note: ${n.reason}`);
  for (const e of errors) console.error(e.line ? `line ${e.line}: ${e.reason}` : e.reason);
  const s = summary;
  console.log(
    `${file}: ${s.requests} requests, ${s.resourceSpans} resource spans, ${s.spans} spans, ${s.traces} traces${errors.length ? `; ${errors.length} problems` : ""}`,
  );
  return errors.length ? 1 : 0;
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  process.exitCode = main(process.argv.slice(2));
}
