// reader.js: the library shelf, the book loaders and the reader.
// Uses app.js (db, save, render, t, addL, extend, toast) and the host bridge TR.
