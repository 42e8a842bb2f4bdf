/**
 * The work in front of the user: the text, where it came from, the answer or error, the
 * request's status and the active provider as the main screen shows it.
 */
import { create } from "zustand";
import { defaultActionId, type ActionId } from "../actions/catalogue";

export interface SessionState {
  /** The text to work on (captured, typed or loaded from history). */
  selectedText: string;
  /** Name of the application the text came from; passed back to `paste_to_app`. */
  sourceApp: string;
  /** That application's icon as a data URL, or null. */
  sourceAppIcon: string | null;
  aiResponse: string;
  /** Error text shown instead of an answer. */
  error: string;
  isLoading: boolean;
  /** The last fix-spelling answer said that nothing needed correcting. */
  noCorrections: boolean;
  requestCancelled: boolean;
  totalTokens: number;
  /** Whole seconds of the running or last request. */
  elapsedTime: number;
  /** The action last started. */
  activeTab: ActionId;
  aiProviderId: string;
  aiProvider: string;
  aiModel: string;

  setSelectedText(text: string): void;
  setAiResponse(text: string): void;
  setError(text: string): void;
  setIsLoading(value: boolean): void;
  setNoCorrections(value: boolean): void;
  setRequestCancelled(value: boolean): void;
  setTotalTokens(value: number): void;
  setElapsedTime(seconds: number): void;
  setActiveTab(id: ActionId): void;
  setSourceApp(name: string, icon: string | null): void;
  clearSourceAppIcon(): void;
  /** An empty name becomes "Gemini"; a missing model an empty text. */
  setAiMetadata(id: string, name?: string | null, model?: string | null): void;
  /** Clears answer, error, tokens, time and both flags; leaves `isLoading` alone. */
  resetResponseState(): void;
  /** `resetResponseState`, plus loading on and `activeTab` set to the action. */
  prepareForRequest(actionId: ActionId): void;
  /** A request's outcome and the end of its loading state, shown in one update. */
  finishRequest(outcome: RequestOutcome): void;
}

/** What a request's end changes besides the loading state. */
export type RequestOutcome = Partial<
  Pick<SessionState, "aiResponse" | "error" | "noCorrections" | "requestCancelled" | "totalTokens" | "elapsedTime">
>;

const clearedResponse = {
  aiResponse: "",
  error: "",
  totalTokens: 0,
  elapsedTime: 0,
  noCorrections: false,
  requestCancelled: false,
} as const;

export const useSessionStore = create<SessionState>()((set) => ({
  selectedText: "",
  sourceApp: "",
  sourceAppIcon: null,
  aiResponse: "",
  error: "",
  isLoading: false,
  noCorrections: false,
  requestCancelled: false,
  totalTokens: 0,
  elapsedTime: 0,
  activeTab: defaultActionId,
  aiProviderId: "gemini",
  aiProvider: "Gemini",
  aiModel: "",

  setSelectedText: (text) => set({ selectedText: text }),
  setAiResponse: (text) => set({ aiResponse: text }),
  setError: (text) => set({ error: text }),
  setIsLoading: (value) => set({ isLoading: value }),
  setNoCorrections: (value) => set({ noCorrections: value }),
  setRequestCancelled: (value) => set({ requestCancelled: value }),
  setTotalTokens: (value) => set({ totalTokens: value }),
  setElapsedTime: (seconds) => set({ elapsedTime: seconds }),
  setActiveTab: (id) => set({ activeTab: id }),
  setSourceApp: (name, icon) => set({ sourceApp: name, sourceAppIcon: icon }),
  clearSourceAppIcon: () => set({ sourceAppIcon: null }),
  setAiMetadata: (id, name, model) => set({ aiProviderId: id, aiProvider: name ? name : "Gemini", aiModel: model ?? "" }),
  resetResponseState: () => set(clearedResponse),
  prepareForRequest: (actionId) => set({ ...clearedResponse, isLoading: true, activeTab: actionId }),
  finishRequest: (outcome) => set({ ...outcome, isLoading: false }),
}));
