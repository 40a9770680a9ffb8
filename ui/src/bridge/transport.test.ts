import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { forgetAnswers, invoke, KEEP_ANSWER_MS, keepAnswers, listen, STALE_TOKEN_TEXT, TOKEN_KEY } from "./transport";

function jsonResponse(status: number, body: unknown): Response {
  return new Response(JSON.stringify(body), { status, headers: { "Content-Type": "application/json" } });
}

describe("the token", () => {
  /** The transport of a page that starts on `address`, as a fresh load (or a reload) sees it. */
  async function startOn(address: string): Promise<() => string> {
    window.history.replaceState(null, "", address);
    vi.resetModules();
    return (await import("./transport")).readToken;
  }

  beforeEach(() => window.sessionStorage.clear());
  afterEach(() => {
    delete window.__RUNTALLY_TOKEN__;
    window.history.replaceState(null, "", "/");
  });

  it.each([
    ["the bare fragment `runtally serve` opens", "/#token=abc123", ""],
    [
      "a view's address",
      "/?x=1#/tasks?list=turns&token=abc123&q=%E5%89%8D%E7%AB%AF+a%26b",
      "#/tasks?list=turns&q=%E5%89%8D%E7%AB%AF+a%26b",
    ],
  ])("is taken from %s, then left out of the address", async (_name, address, hashAfter) => {
    const readToken = await startOn(address);
    expect(readToken()).toBe("abc123");
    expect(window.location.hash).toBe(hashAfter);
    expect(window.location.href).not.toContain("abc123");
  });

  it("is still known after a reload, when only the tab keeps it", async () => {
    await startOn("/#token=abc123");
    const readToken = await startOn("/#/overview");
    expect(readToken()).toBe("abc123");
    expect(window.location.hash).toBe("#/overview");
  });

  it("comes from a new `runtally serve` address opened in the same tab", async () => {
    const readToken = await startOn("/#token=old");
    window.history.pushState(null, "", "/#token=new");
    window.dispatchEvent(new HashChangeEvent("hashchange"));
    expect(readToken()).toBe("new");
    expect(window.location.hash).toBe("");
  });

  it("is the one the window injected, before any in the address or the tab", async () => {
    window.sessionStorage.setItem(TOKEN_KEY, "kept");
    window.__RUNTALLY_TOKEN__ = "injected";
    const readToken = await startOn("/#token=fromurl");
    expect(readToken()).toBe("injected");
    expect(window.location.hash).toBe("");
  });
});

describe("invoke", () => {
  beforeEach(() => {
    window.__RUNTALLY_TOKEN__ = "secret";
  });
  afterEach(() => {
    delete window.__RUNTALLY_TOKEN__;
  });

  it("posts the arguments as JSON with the token and resolves with the result", async () => {
    const fetchMock = vi.fn<typeof fetch>().mockResolvedValue(jsonResponse(200, "1.2.3"));
    vi.stubGlobal("fetch", fetchMock);
    await expect(invoke("scan", { force: true })).resolves.toBe("1.2.3");
    const [url, init] = fetchMock.mock.calls[0] ?? [];
    expect(url).toBe("/ipc/scan");
    expect(init?.method).toBe("POST");
    expect(new Headers(init?.headers).get("X-Runtally-Token")).toBe("secret");
    expect(JSON.parse(String(init?.body))).toEqual({ force: true });
  });

  it("sends an empty object when a command takes no arguments", async () => {
    const fetchMock = vi.fn<typeof fetch>().mockResolvedValue(jsonResponse(200, "0.1.0"));
    vi.stubGlobal("fetch", fetchMock);
    await invoke("app_version");
    expect(fetchMock.mock.calls[0]?.[1]?.body).toBe("{}");
  });

  it.each([
    [400, { error: "参数 force 必须是布尔值" }, "参数 force 必须是布尔值"],
    [404, { error: "没有这个命令" }, "没有这个命令"],
    [500, { error: "已经有一个扫描在进行了" }, "已经有一个扫描在进行了"],
    [502, "not an error object", "命令 scan 失败（HTTP 502）"],
    [401, { error: "拒绝访问" }, STALE_TOKEN_TEXT],
  ])("rejects a %i answer with the native text as the message", async (status, body, message) => {
    vi.stubGlobal("fetch", vi.fn<typeof fetch>().mockResolvedValue(jsonResponse(status, body)));
    await expect(invoke("scan", { force: true })).rejects.toThrow(new Error(message));
  });

  it("rejects with a readable message when the native side cannot be reached", async () => {
    vi.stubGlobal("fetch", vi.fn<typeof fetch>().mockRejectedValue(new TypeError("Failed to fetch")));
    await expect(invoke("status")).rejects.toThrow("无法连接到 RunTally 的本地服务");
  });
});

describe("kept answers", () => {
  const overview = () => invoke("overview", { filter: { agents: [] } });
  /** The native side: answers with its call number and the store's stamp; 304 when asked with the stamp it has. */
  let stamp = "";
  let fetchMock: ReturnType<typeof vi.fn<typeof fetch>>;
  const sentStamps = (path: string) =>
    fetchMock.mock.calls.filter(([url]) => url === path).map(([, init]) => new Headers(init?.headers).get("If-None-Match"));
  beforeEach(() => {
    forgetAnswers();
    stamp = '"s1"';
    fetchMock = vi.fn<typeof fetch>().mockImplementation((_url, init) => {
      if (new Headers(init?.headers).get("If-None-Match") === stamp) return Promise.resolve(new Response(null, { status: 304 }));
      const response = jsonResponse(200, fetchMock.mock.calls.length);
      response.headers.set("ETag", stamp);
      return Promise.resolve(response);
    });
    vi.stubGlobal("fetch", fetchMock);
  });
  afterEach(() => {
    keepAnswers(true);
    vi.useRealTimers();
  });

  it("asks again with the answer's stamp, keeps the answer while the store is unchanged and takes the new one after", async () => {
    expect(await overview()).toBe(1);
    expect(await overview()).toBe(1);
    stamp = '"s2"';
    expect(await overview()).toBe(3);
    expect(sentStamps("/ipc/overview")).toEqual([null, '"s1"', '"s1"']);
    expect(await invoke("overview", { filter: { agents: ["qwenwork"] } })).toBe(4);
    await invoke("status");
    await invoke("status");
    expect(sentStamps("/ipc/status")).toEqual([null, null]);
  });

  it.each([
    ["a write", () => invoke("set_show_titles", { show: false }).then(() => undefined)],
    ["the store announced a change", async () => forgetAnswers()],
    ["a few minutes passed", async () => vi.advanceTimersByTime(KEEP_ANSWER_MS)],
  ])("asks afresh after %s", async (_name, between) => {
    vi.useFakeTimers({ toFake: ["Date"] });
    await overview();
    await between();
    await overview();
    expect(sentStamps("/ipc/overview")).toEqual([null, null]);
  });

  it("keeps nothing while a scan from the page runs, nor a read that failed", async () => {
    keepAnswers(false);
    await overview();
    await overview();
    keepAnswers(true);
    fetchMock.mockResolvedValueOnce(jsonResponse(500, { error: "坏了" }));
    await expect(overview()).rejects.toThrow("坏了");
    await overview();
    expect(sentStamps("/ipc/overview")).toEqual([null, null, null, null]);
  });
});

class FakeEventSource {
  static instances: FakeEventSource[] = [];
  onmessage: ((message: MessageEvent<string>) => void) | null = null;
  closed = false;
  constructor(readonly url: string) {
    FakeEventSource.instances.push(this);
  }
  close(): void {
    this.closed = true;
  }
  emit(data: string): void {
    this.onmessage?.(new MessageEvent("message", { data }));
  }
}

describe("listen", () => {
  beforeEach(() => {
    FakeEventSource.instances = [];
    vi.stubGlobal("EventSource", FakeEventSource);
    window.__RUNTALLY_TOKEN__ = "t o/k";
  });
  afterEach(() => {
    delete window.__RUNTALLY_TOKEN__;
  });

  it("shares one stream, routes payloads by event name and closes the stream with its last listener", () => {
    const progress = vi.fn();
    const updated = vi.fn();
    const stopProgress = listen("scan-progress", progress);
    const stopUpdated = listen("data-updated", updated);
    expect(FakeEventSource.instances).toHaveLength(1);
    const stream = FakeEventSource.instances[0]!;
    expect(stream.url).toBe("/ipc/events?token=t%20o%2Fk");

    stream.emit(JSON.stringify({ event: "scan-progress", payload: { agent: "workbuddy", phase: "parsing", done: 1, total: 4 } }));
    expect(progress).toHaveBeenCalledWith({ agent: "workbuddy", phase: "parsing", done: 1, total: 4 });
    expect(updated).not.toHaveBeenCalled();

    stopProgress();
    expect(stream.closed).toBe(false);
    stopUpdated();
    expect(stream.closed).toBe(true);

    const stopAgain = listen("scan-progress", progress);
    expect(FakeEventSource.instances).toHaveLength(2);
    stopAgain();
  });

  it.each([["not json"], ["42"], [JSON.stringify({ payload: 1 })], [JSON.stringify({ event: 7 })]])(
    "ignores a malformed frame %s",
    (data) => {
      const handler = vi.fn();
      const stop = listen("scan-progress", handler);
      FakeEventSource.instances[0]!.emit(data);
      expect(handler).not.toHaveBeenCalled();
      stop();
    },
  );

  it("lets a handler stop listening while its event is delivered", () => {
    const second = vi.fn();
    const stopFirst = listen("data-updated", () => stopFirst());
    const stopSecond = listen("data-updated", second);
    FakeEventSource.instances[0]!.emit(JSON.stringify({ event: "data-updated", payload: { agents: [] } }));
    expect(second).toHaveBeenCalledTimes(1);
    stopSecond();
  });
});
