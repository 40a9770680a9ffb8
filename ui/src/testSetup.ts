import { cleanup } from "@testing-library/react";
import { afterEach, vi } from "vitest";

afterEach(() => cleanup());

// Charts draw on a canvas, which the test DOM lacks.
vi.mock("uplot", () => import("./testing/fakeUPlot"));
