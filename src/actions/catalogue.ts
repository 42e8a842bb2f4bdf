/**
 * The page's four actions in display order: id, English label, prompt setting, native
 * command and picture. The labels are English in every interface language; they also name
 * the prompts in status texts and label the action tabs in analytics.
 */
import { Languages, RefreshCcw, Sparkles, SpellCheck, type LucideIcon } from "lucide-react";

export type ActionId = "improve" | "translate" | "rephrase" | "fix_spelling";

export type ActionCommand = "improve_text" | "translate_text" | "rephrase_text" | "fix_spelling_text";

export type PromptKey = `prompt_${ActionId}`;

export interface ActionDefinition {
  id: ActionId;
  label: string;
  promptKey: PromptKey;
  Icon: LucideIcon;
}

export const actionCatalogue: readonly ActionDefinition[] = [
  { id: "improve", label: "Improve", promptKey: "prompt_improve", Icon: Sparkles },
  { id: "translate", label: "Translate", promptKey: "prompt_translate", Icon: Languages },
  { id: "rephrase", label: "Rephrase", promptKey: "prompt_rephrase", Icon: RefreshCcw },
  { id: "fix_spelling", label: "Fix Spelling", promptKey: "prompt_fix_spelling", Icon: SpellCheck },
];

export const actionIds: readonly ActionId[] = actionCatalogue.map((action) => action.id);

export const actionCommands: Readonly<Record<ActionId, ActionCommand>> = {
  improve: "improve_text",
  translate: "translate_text",
  rephrase: "rephrase_text",
  fix_spelling: "fix_spelling_text",
};

export const defaultActionId: ActionId = "improve";

/** True for the four catalogue ids (exact match); guards values read from settings or the DOM. */
export function isActionId(value: unknown): value is ActionId {
  return typeof value === "string" && (actionIds as readonly string[]).includes(value);
}

export function findAction(id: unknown): ActionDefinition | undefined {
  return actionCatalogue.find((action) => action.id === id);
}
