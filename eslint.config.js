// ESLint over the page's modules, the tests of its pure modules and this file (scripts/test runs
// it and fails on any finding). The page's modules must import what they use: no global of the
// page's own, no name declared twice, none left unused, and no cycle among the imports.
import js from '@eslint/js';
import importX from 'eslint-plugin-import-x';
import globals from 'globals';

const rules = {
    ...js.configs.recommended.rules,
    'no-undef': 'error',
    'no-redeclare': 'error',
    'no-unused-vars': ['error', { args: 'after-used', caughtErrors: 'none' }],
    'no-shadow': ['error', { builtinGlobals: false }],
    'import-x/no-cycle': ['error', { ignoreExternal: true }],
    'import-x/no-unresolved': 'error',
    'import-x/named': 'error',
    'import-x/no-self-import': 'error',
    'import-x/no-duplicates': 'error',
};

export default [
    { ignores: ['build/**', 'build-*/**', 'node_modules/**', 'artifacts/**', 'bench/**', 'tests/browser/**', 'tests/wine/**'] },
    {
        files: ['web/script/**/*.js'],
        languageOptions: { ecmaVersion: 2025, sourceType: 'module', globals: { ...globals.browser } },
        plugins: { 'import-x': importX },
        rules,
    },
    {
        files: ['tests/page/**/*.mjs', 'eslint.config.js'],
        languageOptions: { ecmaVersion: 2025, sourceType: 'module', globals: { ...globals.node } },
        plugins: { 'import-x': importX },
        rules,
    },
];
