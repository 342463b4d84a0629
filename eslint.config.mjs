import globals from 'globals'
import js from '@eslint/js'

export default [
  js.configs.recommended,
  {
    // The page's scripts share one global scope: names defined in one are used by the next.
    files: ['src/**/*.js'],
    languageOptions: { sourceType: 'script', ecmaVersion: 2023, globals: { ...globals.browser } },
    rules: {
      'no-undef': 'off', // cross-script globals; the page tests catch a missing name
      'no-unused-vars': 'off', // functions are used by later scripts and by markup
      'no-redeclare': 'error',
    },
  },
  {
    files: ['host/src/bridge.js'],
    languageOptions: { sourceType: 'script', ecmaVersion: 2023, globals: { ...globals.browser, webkit: 'readonly' } },
  },
  {
    files: ['tests/**/*.{js,mjs}', 'scripts/**/*.mjs', 'bench/**/*.mjs', 'eslint.config.mjs'],
    languageOptions: { sourceType: 'module', ecmaVersion: 2023, globals: { ...globals.node, ...globals.browser } },
  },
  { files: ['tests/page/fake-host.js'], languageOptions: { sourceType: 'script' } },
]
