// First, before any library reads the browser's language.
import "./lib/browserLocale";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./styles/theme.css";
import "./styles/shell.css";
import "./styles/kit.css";
import { readToken } from "./bridge/transport";
import { App } from "./shell/App";
import { NoAccess } from "./shell/NoAccess";

const root = document.getElementById("root");
if (root) {
  createRoot(root).render(<StrictMode>{readToken() === "" ? <NoAccess /> : <App />}</StrictMode>);
}
