// Renders the page into its root element: the language provider around the root view.
import { StrictMode } from "react";
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import { App } from "./app/App";
import { I18nProvider } from "./i18n";

export function mountPage(element: HTMLElement): void {
  const root = createRoot(element);
  // The first screen is known when the script runs, so it is rendered and committed in the
  // script's own task: a scheduled render would first wait its turn behind the loading page's
  // other work, then yield between slices of the tree, and the window would stay blank meanwhile.
  flushSync(() =>
    root.render(
      <StrictMode>
        <I18nProvider>
          <App />
        </I18nProvider>
      </StrictMode>,
    ),
  );
}
