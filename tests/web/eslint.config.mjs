// ESLint for the editor page's scripts (src/web, with the module script inside index.html) and for
// these page tests. Run from the repository's top folder:
//     tests/web/node_modules/.bin/eslint --config tests/web/eslint.config.mjs
import js from "@eslint/js";
import html from "eslint-plugin-html";
import globals from "globals";

export default [
    {
        files: ["src/web/**/*.js", "src/web/**/*.html"],
        plugins: { html },
        languageOptions: { sourceType: "module", globals: globals.browser },
    },
    {
        // Installed into the page before its scripts: a plain browser script.
        files: ["tests/web/support/fake-native.js"],
        languageOptions: { sourceType: "script", globals: globals.browser },
    },
    {
        // The tests run in Node and hand functions to the page to run there.
        files: ["tests/web/**/*.mjs"],
        languageOptions: { globals: { ...globals.node, ...globals.browser } },
    },
    {
        files: ["src/web/**/*.js", "src/web/**/*.html", "tests/web/**/*.js", "tests/web/**/*.mjs"],
        rules: {
            ...js.configs.recommended.rules,
            // The style the scripts are written in. Braces around a one-statement body and the
            // indentation of continued lines (aligned under what they continue) are left free.
            eqeqeq: "error",
            "no-var": "error",
            "prefer-const": "error",
            "object-shorthand": "error",
            "prefer-arrow-callback": "error",
            semi: ["error", "always"],
            quotes: ["error", "double", { avoidEscape: true, allowTemplateLiterals: true }],
        },
    },
    {
        ignores: ["tests/web/node_modules/**", "tests/web/test-results/**"],
    },
];
