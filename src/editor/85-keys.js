// The editor's keyboard shortcuts, all with Ctrl, on the Notes tab with a note
// open and no book open. Only the exact combinations are taken: anything else,
// such as a character AltGr types as Ctrl+Alt on Windows, goes through.

// Ctrl+Shift+letter, anywhere on the tab.
const KEYS_SHIFT = { f: 'find', m: 'math', d: 'draw', g: 'chart', t: 'table' }
// Ctrl+Shift+letter with the focus in the note.
const KEYS_SHIFT_IN = { l: 'left', e: 'center', r: 'right', j: 'just', 7: 'ol', '&': 'ol', 8: 'ul', '*': 'ul' }
// Ctrl+Alt+digit with the focus in the note.
const KEYS_ALT_IN = { 1: 'h1', 2: 'h2', 0: 'p' }

function editorKey(ev) {
  const k = ev.key.length === 1 ? ev.key.toLowerCase() : ''
  const inNote = NOTE_SURFACE.contains(document.activeElement)
  if (ev.shiftKey && !ev.altKey) return KEYS_SHIFT[k] || (inNote ? KEYS_SHIFT_IN[k] : null)
  if (ev.altKey && !ev.shiftKey) return inNote ? KEYS_ALT_IN[keyDigit(ev)] : null
  if (!ev.altKey && !ev.shiftKey && k === 'k' && inNote) return 'link'
  return null
}

function editorKeys(ev) {
  if (!ev.ctrlKey || ev.metaKey || ev.isComposing || tab !== 'notes' || !cur_() || bookOpen() || modalShown()) return
  const name = editorKey(ev)
  // A tool not built in yet leaves its key to the web view.
  if (!name || typeof E[name] !== 'function') return
  ev.preventDefault()
  const r = E[name]()
  if (r && typeof r.catch === 'function') r.catch(e => toast(errorText(e)))
}

window.addEventListener('keydown', ev => editorKeys(ev))
