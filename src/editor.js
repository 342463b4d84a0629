// editor.js: the rich-text editor core: toolbars, the command table E and x, pictures, code colouring, printing.
// Uses app.js (db, save, touch, cur_, open, t, addL, extend, toast, ask, open_).
