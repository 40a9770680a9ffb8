// node --test tests/otlp/check_otlp.test.mjs
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, writeFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { checkOtlpText } from "./check_otlp.mjs";

const TRACE = "4bf92f3577b34da6a3ce929d0e0e4736";
const ROOT = "00f067aa0ba902b7";
const CHILD = "53995c3f42cd8ad8";

// A small request that uses every value kind, an event, a link and a status.
function validRequest() {
  return {
    resourceSpans: [
      {
        resource: { attributes: [{ key: "service.name", value: { stringValue: "runtally" } }] },
        scopeSpans: [
          {
            scope: { name: "runtally", version: "0.1.0" },
            spans: [
              {
                traceId: TRACE,
                spanId: ROOT,
                parentSpanId: "",
                name: "invoke_agent",
                kind: 1,
                startTimeUnixNano: "1700000000000000000",
                endTimeUnixNano: "1700000002000000000",
                attributes: [
                  { key: "tokens", value: { intValue: "248558" } },
                  { key: "cost", value: { doubleValue: 0.25 } },
                  { key: "nan", value: { doubleValue: "NaN" } },
                  { key: "ok", value: { boolValue: true } },
                  { key: "blob", value: { bytesValue: "AAEC" } },
                  { key: "list", value: { arrayValue: { values: [{ stringValue: "a" }] } } },
                  { key: "map", value: { kvlistValue: { values: [{ key: "k", value: { intValue: "1" } }] } } },
                ],
                status: { code: 1 },
              },
              {
                traceId: TRACE.toUpperCase(),
                spanId: CHILD,
                parentSpanId: ROOT,
                name: "chat",
                kind: 3,
                flags: 256,
                startTimeUnixNano: "1700000000500000000",
                endTimeUnixNano: "1700000000500000000",
                droppedAttributesCount: 0,
                events: [{ timeUnixNano: "1700000000600000000", name: "first_token" }],
                links: [{ traceId: TRACE, spanId: ROOT }],
                status: { code: 2, message: "overloaded" },
              },
            ],
          },
        ],
      },
    ],
  };
}

const child = (req) => req.resourceSpans[0].scopeSpans[0].spans[1];
const lines = (...reqs) => reqs.map((r) => JSON.stringify(r)).join("\n") + "\n";
const broken = (edit) => {
  const req = validRequest();
  edit(req);
  return lines(req);
};

const cases = [
  { name: "valid request", text: lines(validRequest()), fails: null },
  { name: "empty request", text: '{"resourceSpans":[]}\n', fails: null },
  { name: "not JSON", text: "{resourceSpans\n", fails: /not JSON/ },
  { name: "unknown key", text: broken((r) => (child(r).colour = "red")), fails: /colour: unknown field of Span/ },
  {
    name: "unknown nested key",
    text: broken((r) => (r.resourceSpans[0].resource.attributes[0].value = { strValue: "x" })),
    fails: /strValue: unknown field of AnyValue/,
  },
  { name: "snake_case key", text: broken((r) => (child(r).start_time_unix_nano = "1")), fails: /unknown field/ },
  { name: "short traceId", text: broken((r) => (child(r).traceId = TRACE.slice(0, 30))), fails: /traceId: expected 32 hex digits/ },
  { name: "non-hex traceId", text: broken((r) => (child(r).traceId = "zz" + TRACE.slice(2))), fails: /traceId: .* is not hex/ },
  { name: "all-zero spanId", text: broken((r) => (child(r).spanId = "0000000000000000")), fails: /spanId: all zero/ },
  { name: "end before start", text: broken((r) => (child(r).endTimeUnixNano = "1700000000499999999")), fails: /ends .* before it starts/ },
  { name: "kind 9", text: broken((r) => (child(r).kind = 9)), fails: /kind: enum value expected/ },
  {
    name: "kind by name",
    text: broken((r) => (child(r).kind = "SPAN_KIND_CLIENT")),
    fails: /kind: expected an enum value as a JSON integer/,
  },
  {
    name: "string for a 32-bit int",
    text: broken((r) => (child(r).droppedAttributesCount = "3")),
    fails: /droppedAttributesCount: expected a JSON number/,
  },
  {
    name: "number for a 64-bit int",
    text: broken((r) => (child(r).startTimeUnixNano = 1700000000500000000)),
    fails: /startTimeUnixNano: expected a 64-bit integer as a decimal string/,
  },
  {
    name: "garbage 64-bit int",
    text: broken((r) => (child(r).endTimeUnixNano = "17e8")),
    fails: /endTimeUnixNano: expected a 64-bit integer/,
  },
  {
    name: "string for a bool",
    text: broken((r) => (r.resourceSpans[0].scopeSpans[0].spans[0].attributes[3].value.boolValue = "false")),
    fails: /boolValue: expected a boolean/,
  },
  {
    name: "two values in one AnyValue",
    text: broken((r) => (r.resourceSpans[0].scopeSpans[0].spans[0].attributes[0].value.stringValue = "x")),
    fails: /multiple values/,
  },
  { name: "spans not a list", text: broken((r) => (r.resourceSpans[0].scopeSpans[0].spans = {})), fails: /array expected/ },
  {
    name: "parent not in the file",
    text: broken((r) => (child(r).parentSpanId = "0123456789abcdef")),
    fails: /parentSpanId 0123456789abcdef names no span/,
  },
  { name: "span repeated", text: lines(validRequest(), validRequest()), fails: /repeats the span at line 1/ },
  {
    name: "parent on another line",
    text: (() => {
      const first = validRequest();
      const second = validRequest();
      first.resourceSpans[0].scopeSpans[0].spans.pop();
      second.resourceSpans[0].scopeSpans[0].spans.shift();
      return lines(first, second);
    })(),
    fails: null,
    note: /line 2: 1 span has its parent on line 1/,
  },
  { name: "expected span count", text: lines(validRequest()), expectSpans: 2, fails: null },
  { name: "wrong span count", text: lines(validRequest()), expectSpans: 3, fails: /expected 3 spans, found 2/ },
];

for (const c of cases) {
  test(c.name, () => {
    const { errors, notes } = checkOtlpText(c.text, { expectSpans: c.expectSpans });
    const report = errors.map((e) => `line ${e.line}: ${e.reason}`).join("\n");
    if (c.fails) assert.match(report, c.fails);
    else assert.equal(report, "");
    if (c.note) assert.match(notes.map((n) => `line ${n.line}: ${n.reason}`).join("\n"), c.note);
  });
}

test("the command exits 0 on a valid file and 1 with the line on a broken one", () => {
  const script = fileURLToPath(new URL("./check_otlp.mjs", import.meta.url));
  const dir = mkdtempSync(join(tmpdir(), "check-otlp-"));
  try {
    const good = join(dir, "good.jsonl");
    writeFileSync(good, lines(validRequest()));
    const out = execFileSync(process.execPath, [script, good, "--expect-spans", "2"], { encoding: "utf8" });
    assert.match(out, /1 requests, 1 resource spans, 2 spans, 1 traces/);

    const bad = join(dir, "bad.jsonl");
    writeFileSync(bad, lines(validRequest()) + broken((r) => (child(r).kind = 9)));
    assert.throws(
      () => execFileSync(process.execPath, [script, bad], { encoding: "utf8", stdio: "pipe" }),
      (e) => e.status === 1 && /line 2: .*kind/.test(e.stderr),
    );
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
