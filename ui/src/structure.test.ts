// Rules of the source tree that no type checker sees: views build on kit/ and lib/ but never on another view's
// folder, and colours are named in theme.css alone.
import { describe, expect, it } from "vitest";

const sources = import.meta.glob<string>("./**/*.{ts,tsx,css}", { query: "?raw", import: "default", eager: true });

/** Every module a source names: static, side-effect and dynamic imports, re-exports and mocks. */
const SPECIFIER = /(?:\bfrom|\bimport|\bimport\(|\bvi\.mock\()\s*["']([^"']+)["']/g;

/** The path `specifier` leads to from `file`, both as "./views/tasks/TasksView.tsx" style paths. */
function resolve(file: string, specifier: string): string {
  const parts = file.split("/").slice(0, -1);
  for (const part of specifier.split("/")) {
    if (part === "..") parts.pop();
    else if (part !== ".") parts.push(part);
  }
  return parts.join("/");
}

const viewOf = (path: string): string | undefined => /^\.\/views\/([^/]+)\//.exec(path)?.[1];

/** "file -> specifier" for every module a view's file names in another view's folder. */
function crossViewImports(): string[] {
  return Object.entries(sources)
    .filter(([file]) => viewOf(file) !== undefined)
    .flatMap(([file, text]) =>
      [...text.matchAll(SPECIFIER)]
        .map((m) => m[1]!)
        .filter((specifier) => specifier.startsWith("."))
        .filter((specifier) => ![undefined, viewOf(file)].includes(viewOf(resolve(file, specifier))))
        .map((specifier) => `${file} -> ${specifier}`),
    );
}

/** "file: literal" for every colour written as a value outside theme.css (tests may use any text). */
function colourLiterals(): string[] {
  const literal = /#[0-9a-fA-F]{3,8}\b|\b(?:rgba?|hsla?)\(/g;
  return Object.entries(sources)
    .filter(([file]) => file !== "./styles/theme.css" && !/\.test\.tsx?$/.test(file))
    .flatMap(([file, text]) => [...text.matchAll(literal)].map((m) => `${file}: ${m[0]}`));
}

describe("view folders", () => {
  it("import kit, lib and their own folder, never another view's folder", () => {
    expect(crossViewImports()).toEqual([]);
  });
});

describe("colours", () => {
  it("are written as values only in theme.css; everything else names its custom properties", () => {
    expect(colourLiterals()).toEqual([]);
  });
});
