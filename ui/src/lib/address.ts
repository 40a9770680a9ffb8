// Where the app is, written into the URL hash so that Back, Forward, a reload and a copied address all land on the
// same view and selection: "#/<view>[/<id>][?key=value&…]". The router knows only views and ids; the query keys
// belong to the views, so a view can keep a new choice there without any change here.

export const LIST_VIEWS = ["overview", "tasks", "benchmarks", "sources", "settings"] as const;
export const DETAIL_VIEWS = ["task", "turn"] as const;

export type ListView = (typeof LIST_VIEWS)[number];
export type DetailView = (typeof DETAIL_VIEWS)[number];

/** A view's own choices, in the order they were set. */
export type Params = Readonly<Record<string, string>>;

export type Address = { view: ListView; params: Params } | { view: DetailView; id: number; params: Params };

export const HOME: Address = { view: "overview", params: {} };

const isListView = (name: string): name is ListView => (LIST_VIEWS as readonly string[]).includes(name);
const isDetailView = (name: string): name is DetailView => (DETAIL_VIEWS as readonly string[]).includes(name);

/** Row ids are positive integers; anything else (a sign, a fraction, leading zeros, too many digits) is no id. */
function parseId(text: string | undefined): number | null {
  if (text === undefined || !/^[1-9]\d{0,15}$/.test(text)) return null;
  const id = Number(text);
  return Number.isSafeInteger(id) ? id : null;
}

/** The address a hash names, or null when it names none (empty, an unknown view, a detail without a usable id). */
export function parseAddress(hash: string): Address | null {
  const text = hash.replace(/^#/, "");
  if (!text.startsWith("/")) return null;
  const at = text.indexOf("?");
  const path = at < 0 ? text : text.slice(0, at);
  const query = at < 0 ? "" : text.slice(at + 1);
  const [name = "", id, ...rest] = path.split("/").filter((part) => part !== "");
  if (rest.length > 0) return null;

  const params: Record<string, string> = {};
  for (const [key, value] of new URLSearchParams(query)) if (key !== "") params[key] = value;

  if (isListView(name)) return id === undefined ? { view: name, params } : null;
  if (isDetailView(name)) {
    const rowid = parseId(id);
    return rowid === null ? null : { view: name, id: rowid, params };
  }
  return null;
}

export function formatAddress(address: Address): string {
  const path = "id" in address ? `/${address.view}/${address.id}` : `/${address.view}`;
  const query = new URLSearchParams(Object.entries(address.params)).toString();
  return query === "" ? `#${path}` : `#${path}?${query}`;
}

/** `params` with each key of `change` set, or removed where its value is null. */
export function withParams(params: Params, change: Readonly<Record<string, string | null>>): Params {
  const entries = Object.entries({ ...params, ...change });
  return Object.fromEntries(entries.filter((entry): entry is [string, string] => entry[1] !== null));
}

/** Whether two addresses show the same page (their choices aside). */
export function samePage(a: Address, b: Address): boolean {
  return a.view === b.view && ("id" in a ? a.id : null) === ("id" in b ? b.id : null);
}
