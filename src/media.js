// media.js: diagrams, charts and formulas embedded in notes.
// Uses app.js (db, save, t, addL, extend) and editor.js (x, E).
