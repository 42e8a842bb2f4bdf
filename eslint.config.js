// The page's lint rules: the recommended JavaScript and TypeScript sets and the two rules of
// hooks (call order, complete dependency lists), both as errors so that CI stops on them.
// Formatting is Prettier's job, so the rules that would fight it are off.
import js from "@eslint/js";
import prettier from "eslint-config-prettier";
import reactHooks from "eslint-plugin-react-hooks";
import globals from "globals";
import tseslint from "typescript-eslint";

export default tseslint.config(
  { ignores: ["dist", "node_modules", "build", "build-*", "native", "e2e", "bench", "scripts"] },
  {
    files: ["src/**/*.{ts,tsx}", "*.ts"],
    extends: [js.configs.recommended, ...tseslint.configs.recommended],
    plugins: { "react-hooks": reactHooks },
    languageOptions: { globals: globals.browser },
    rules: {
      "react-hooks/rules-of-hooks": "error",
      "react-hooks/exhaustive-deps": "error",
      // A leading underscore marks a binding left unused on purpose (a rest pattern's drop).
      "@typescript-eslint/no-unused-vars": ["error", { varsIgnorePattern: "^_", argsIgnorePattern: "^_" }],
      // Native commands go out through their wrappers in src/commands/, one per command.
      "no-restricted-imports": [
        "error",
        {
          patterns: [
            {
              regex: "(^|/)bridge(/index)?$",
              importNames: ["invoke"],
              message: "Call the command's wrapper in src/commands/ instead.",
            },
          ],
        },
      ],
    },
  },
  {
    // The bridge itself and the wrappers.
    files: ["src/bridge/**", "src/commands/**"],
    rules: { "no-restricted-imports": "off" },
  },
  prettier,
);
