import { describe, expect, it } from "vitest";
import { useSessionStore } from "./sessionStore";
import { useUiStore } from "./uiStore";

describe("useSessionStore", () => {
  it.each<[string, string, string | null | undefined, string[]]>([
    ["openai", "OpenAI", "gpt-4o", ["openai", "OpenAI", "gpt-4o"]],
    ["claude", "", undefined, ["claude", "Gemini", ""]],
    ["gemini", "Gemini", null, ["gemini", "Gemini", ""]],
  ])("takes the metadata %s, %j, %j", (id, name, model, expected) => {
    useSessionStore.getState().setAiMetadata(id, name, model);
    const { aiProviderId, aiProvider, aiModel } = useSessionStore.getState();
    expect([aiProviderId, aiProvider, aiModel]).toEqual(expected);
  });

  it("clears the last answer before a request and leaves the text and source alone", () => {
    const session = useSessionStore.getState();
    session.setSelectedText("Hello");
    session.setSourceApp("TextEdit", "data:image/png;base64,AA==");
    session.setAiResponse("Hi");
    session.setError("boom");
    session.setTotalTokens(12);
    session.setElapsedTime(3);
    session.setNoCorrections(true);
    session.setRequestCancelled(true);

    session.resetResponseState();
    expect(useSessionStore.getState()).toMatchObject({ aiResponse: "", error: "", totalTokens: 0, isLoading: false });

    session.setIsLoading(false);
    session.prepareForRequest("translate");
    expect(useSessionStore.getState()).toMatchObject({
      selectedText: "Hello",
      sourceApp: "TextEdit",
      sourceAppIcon: "data:image/png;base64,AA==",
      aiResponse: "",
      error: "",
      totalTokens: 0,
      elapsedTime: 0,
      noCorrections: false,
      requestCancelled: false,
      isLoading: true,
      activeTab: "translate",
    });
  });
});

describe("useUiStore", () => {
  it("closes the settings when the welcome screen or the provider notice is presented", () => {
    const ui = useUiStore.getState();
    ui.setShowSettings(true);
    ui.presentWelcomeScreen();
    expect(useUiStore.getState()).toMatchObject({ showWelcomeScreen: true, showSettings: false });
    ui.setShowSettings(true);
    ui.presentAiProviderSetupScreen();
    expect(useUiStore.getState()).toMatchObject({ showAiProviderSetupScreen: true, showSettings: false });
  });

  it("changes the focus request key at every request and remembers the caret mode", () => {
    const before = useUiStore.getState().mainInputFocusRequestKey;
    useUiStore.getState().requestMainInputFocus("end");
    useUiStore.getState().requestMainInputFocus("end");
    expect(useUiStore.getState().mainInputFocusRequestKey).toBe(before + 2);
    expect(useUiStore.getState().mainInputCaretMode).toBe("end");
    useUiStore.getState().requestMainInputFocus();
    expect(useUiStore.getState().mainInputCaretMode).toBe("start");
  });
});
