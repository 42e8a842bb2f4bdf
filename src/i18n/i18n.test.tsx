import { act, render, screen, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { I18nProvider, useI18n, type I18nContextValue } from "./I18nProvider";
import { en } from "./tables/en";
import { fillPlaceholder, getTranslations, isSupportedLanguage, supportedLanguages, translations } from "./translations";
import { deferred, installFakeNative, settingsTable, settle } from "../test/fakeNative";

const trayTexts = {
  en: ["Show Velmora", "Settings", "Quit"],
  es: ["Mostrar Velmora", "Configuración", "Salir"],
  pt: ["Mostrar Velmora", "Configurações", "Sair"],
  fr: ["Afficher Velmora", "Paramètres", "Quitter"],
  de: ["Velmora anzeigen", "Einstellungen", "Beenden"],
  hi: ["Velmora दिखाएँ", "सेटिंग्स", "बंद करें"],
  it: ["Mostra Velmora", "Impostazioni", "Esci"],
};

function placeholdersOf(text: string): string[] {
  return text.match(/\{[a-z]+\}/g) ?? [];
}

/** How a text ends: an ellipsis character, three full stops, a full stop (Hindi: danda), or else. */
function endingOf(text: string): string {
  if (text.endsWith("…")) return "ellipsis";
  if (text.endsWith("...")) return "three stops";
  if (text.endsWith(".") || text.endsWith("।")) return "stop";
  return "other";
}

describe("translation tables", () => {
  const englishKeys = Object.keys(en);

  it("hold the 118 keys in the same order in every language", () => {
    expect(englishKeys).toHaveLength(118);
    for (const code of supportedLanguages) expect(Object.keys(translations[code]), code).toEqual(englishKeys);
  });

  it.each(supportedLanguages.filter((code) => code !== "en"))("%s keeps each key's placeholder and ending", (code) => {
    const table = translations[code];
    for (const key of englishKeys) {
      const english = en[key as keyof typeof en];
      const text = table[key as keyof typeof en];
      expect(text.trim(), key).not.toBe("");
      expect(placeholdersOf(text), key).toEqual(placeholdersOf(english));
      expect(endingOf(text), key).toBe(endingOf(english));
    }
  });

  it("use the tray menu's own texts", () => {
    for (const code of supportedLanguages) {
      const { trayShow, traySettings, trayQuit } = translations[code];
      expect([trayShow, traySettings, trayQuit], code).toEqual(trayTexts[code]);
    }
  });

  it.each([
    ["fr", true],
    ["FR", false],
    [" fr", false],
    ["fr-FR", false],
    ["", false],
    [null, false],
  ])("%j is a supported code: %s", (code, supported) => {
    expect(isSupportedLanguage(code)).toBe(supported);
    expect(getTranslations(code)).toBe(supported ? translations.fr : translations.en);
  });

  it("fills the first placeholder as plain text", () => {
    expect(fillPlaceholder(en.selectTextHint, "shortcut", "⌘$&K")).toBe("Select text in any app and press ⌘$&K");
    expect(fillPlaceholder("{name} or {name}", "name", "Improve")).toBe("Improve or {name}");
  });
});

let context: I18nContextValue | undefined;

function Probe() {
  context = useI18n();
  return <p data-testid="text">{context.t.history}</p>;
}

function renderWithProvider() {
  return render(
    <I18nProvider>
      <Probe />
    </I18nProvider>,
  );
}

describe("I18nProvider", () => {
  it("paints English first and French once the stored code arrives", async () => {
    const read = deferred<string>();
    installFakeNative().on("get_setting", () => read.promise);
    renderWithProvider();
    expect(screen.getByTestId("text")).toHaveTextContent("History");
    read.resolve("fr");
    await waitFor(() => expect(screen.getByTestId("text")).toHaveTextContent("Historique"));
    expect(context?.language).toBe("fr");
  });

  it.each(["FR", " fr", "fr-FR", ""])("stays in English for a stored %j and does not rewrite it", async (stored) => {
    const native = installFakeNative().on("get_setting", settingsTable({ language: stored }));
    renderWithProvider();
    await settle();
    expect(screen.getByTestId("text")).toHaveTextContent("History");
    expect(native.calls.map((call) => call.cmd)).toEqual(["get_setting"]);
  });

  it("stays in English when the read fails", async () => {
    installFakeNative().on("get_setting", () => {
      throw "Failed to get setting: locked";
    });
    renderWithProvider();
    await settle();
    expect(context?.language).toBe("en");
  });

  it("switches at once and returns to the previous language when the write fails", async () => {
    const write = deferred<null>();
    const native = installFakeNative()
      .on("get_setting", settingsTable({ language: "it" }))
      .on("update_setting", () => write.promise);
    renderWithProvider();
    await waitFor(() => expect(context?.language).toBe("it"));

    let change!: Promise<void>;
    act(() => {
      change = context!.setLanguage("de");
    });
    expect(screen.getByTestId("text")).toHaveTextContent("Verlauf");
    await settle();
    expect(native.argsOf("update_setting")).toEqual([{ key: "language", value: "de" }]);

    write.reject("Failed to update setting: disk full");
    await act(async () => {
      await expect(change).rejects.toThrow("Failed to update language setting.");
    });
    expect(screen.getByTestId("text")).toHaveTextContent("Cronologia");
  });

  it("keeps the same context value until the language changes", async () => {
    installFakeNative().on("get_setting", settingsTable({}));
    const view = renderWithProvider();
    await settle();
    const first = context;
    view.rerender(
      <I18nProvider>
        <Probe />
      </I18nProvider>,
    );
    expect(context).toBe(first);
  });

  it("refuses to serve a component outside the provider", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(() => render(<Probe />)).toThrow("useI18n must be used within an I18nProvider");
  });
});
