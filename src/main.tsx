// The page's entry: one render root on #root, the language provider around the root view.
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./index.css";
import "./bridge";
import { App } from "./app/App";
import { I18nProvider } from "./i18n";

const root = document.getElementById("root");
if (!root) throw new Error('The page has no element "root".');

createRoot(root).render(
  <StrictMode>
    <I18nProvider>
      <App />
    </I18nProvider>
  </StrictMode>,
);
