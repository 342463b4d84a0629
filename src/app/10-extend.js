// app: the page's spine, served as app.js (these files in name order): database
// and preferences, localisation, the shell (sidebar, tabs, categories, notes
// list, editing a note), toasts and dialogs, click delegation and the global keys.
// Loaded first; every later script uses it.
//
// For later scripts:
// - Extension points: `extend(name, base => function (...) { ... base(...) ... })`,
//   only at the top level of a script. Names are listed in EXTENSIBLE below.
// - Clicks: `clicks(group, rows)` adds one listener group; a row is
//   [selector, (el, ev) => ...] or [selector, handler, { inNote: true }], the
//   selector a CSS selector or a bare attribute name ('data-tv' stands for
//   '[data-tv]'). A match inside the note's editing surface counts only for rows
//   marked inNote: note markup may come from outside and carry our attributes.
//   For each click, groups run in the
//   order they were added; inside a group the first row whose selector matches the
//   clicked element or an ancestor (closest) runs and the rest of the group is
//   skipped. A handler may return a promise; a failure becomes an error toast:
//     clicks('extras', [['[data-e]', el => E[el.dataset.e]?.()], ['[data-tv]', ...]])
// - The shell's rows hand `data-c` to `cmd(name, el, ev)` (extended by editor.js),
//   only with an open note, except "print". Ctrl+P calls `printNote()`, which
//   prints the page until a later script extends it.
// - Input in `#ed` and `#ttl` already calls `touch()`: extend `touch` rather than
//   adding another input listener that saves.
// - `save()` writes at once when the last write is 150 ms old or more, and
//   otherwise coalesces into one write 150 ms after the last call (at most 1 s
//   late). Records are kept by boot.js (IndexedDB): `readStore(key)` gives a
//   record's text at once, `writeStore(key, text)` resolves once it is stored.
// - `flush()` writes a pending change now and returns a promise for it; an
//   extension (the sealed write) returns one that also waits for its own write.
//   `window.__PLUMO_FLUSH__()`, awaited by the host before Quit and by tests
//   before they read a record, resolves once every write asked for has ended.
// - `$(selector)` never returns an element inside the note's editing surface:
//   note markup may carry our ids.
// - Note markup from outside (restore, imports) goes through `cleanPaste`
//   (editor.js) before it enters the database.
// - Texts: `addL({ key: [english, french] })` once per script; `t(key)`.
// - Dialogs: `#dlg` is shared (fill it, then `showModal()` unless open);
//   `ask(text)` resolves to true for yes; `askText(text, value)` resolves to the
//   typed text or null.
// - Keys: no key handler acts while `modalShown()` (a modal dialog or the lock
//   screen). A dialog that writes into the open note takes `takePlace()` before
//   it opens and writes only when `backToPlace(place)` answers true (same note,
//   not reopened, the selection still in the surface, now restored).
// - `findRanges(root, query, name)` (editor.js): the ranges of a query under an
//   element, registered as the highlight `name`; at most FIND_MAX, `capped` set
//   on the list when there were more.
// - `tour(i)` shows step i of the tutorial in `#dlg`; the "❓" control (data-e
//   "tour") reaches it through the editor's command table.

// Functions later scripts may extend; `grep "extend('"` lists every extension.
// `img`, `exp` (editor.js) and `tasks` (extra.js) are declared by their own scripts.
// `writeDb` too: every path that writes the database (save, the notice's retry)
// must seal it while protection is on.
const EXTENSIBLE = ['render', 'open', 'save', 'touch', 'list', 'flush', 'writeDb', 'gate', 'hid', 'cmd', 'printNote', 'img', 'exp', 'tasks']
function extend(name, wrap) {
  if (!EXTENSIBLE.includes(name)) throw new Error('not extensible: ' + name)
  const base = window[name]
  if (typeof base !== 'function') throw new Error('nothing to extend yet: ' + name)
  window[name] = wrap(base)
}

// Hooks of the app lock, permissive until system.js replaces them.
function hid(note) { return false }
function gate() { return Promise.resolve(true) }

// The editor's first-toolbar commands (data-c) and printing, filled in by editor.js.
function cmd(name, el, ev) {}
function printNote() { window.print() }

const VER = '1.2.1'
const TR = window.__PLUMO__
const STORE = 'plumo'
const PREF_STORE = 'plumo_pref'
const BROKEN_STORE = 'plumo_broken_'
const SAVE_GAP = 150
const SAVE_MAX = 1000
const LIST_DELAY = 400
const TOAST_MS = 4000
const MAKER = {
  name: 'Plumo Notes',
  site: 'https://github.com/plumo-notes',
  donate: 'https://github.com/sponsors/plumo-notes',
}
// The app's own elements. A note's markup may carry our ids (id="toast"), so
// nothing inside the editing surface is ever taken for one of them.
const NOTE_SURFACE = document.getElementById('ed')
function $(sel) {
  const el = document.querySelector(sel)
  if (!el || el === NOTE_SURFACE || !NOTE_SURFACE.contains(el)) return el
  for (const e of document.querySelectorAll(sel)) if (e === NOTE_SURFACE || !NOTE_SURFACE.contains(e)) return e
  return null
}
