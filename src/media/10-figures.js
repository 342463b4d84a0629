// media: drawings, charts and formulas embedded in notes, served as media.js
// (these files in name order). This file is the machinery they share: the large
// dialog `modal` (#md), `putFig`, the caret memory `lastR`, the figure being
// re-edited `editing`, and the double-click that re-opens a figure or formula.
// Uses app.js ($, cur_, touch, t, addL, toast, takePlace, backToPlace) and editor.js
// (x, E). Later files add their openers to REOPEN by kind ("draw", "chart", "math")
// and their commands to E.

const MD_NOTE_GONE = 'f_gone'

// Openers by figure kind, filled by the files that own them; a figure of an unknown kind opens as a drawing.
const REOPEN = {}

// The figure being re-edited, or null: a dialog opened for a new object inserts a new one.
let editing = null
// The last selection range inside the note, so a dialog can insert where the caret was.
let lastR = null
// Where the large dialog was opened from (takePlace): it writes into that note only.
let mdPlace = null
// Called once when the large dialog closes, set by whoever filled it.
let mdClosed = null
let mdShown = false

// The large dialog, made on first use.
let $md = null

function mdElement() {
  if ($md) return $md
  $md = document.createElement('dialog')
  $md.id = 'md'
  $md.className = 'big'
  document.body.append($md)
  // Escape closes the dialog natively; a dialog shown again meanwhile is not ours to clear.
  $md.addEventListener('close', () => { if (!$md.open) modalClosed() })
  // Keys typed in the dialog stay in it: the page's global keys must not act on the note behind.
  $md.addEventListener('keydown', ev => { if (ev.key !== 'Escape') ev.stopPropagation() })
  $md.addEventListener('keydown', ev => mdKeys(ev))
  return $md
}

// Keys of the dialog's current content, set by whoever filled it.
let mdKeys = () => {}

// Shows html in the large dialog as a modal dialog, replacing what it held.
function modal(html, onClose = null, keys = () => {}) {
  mdElement()
  if ($md.open) closeModal()
  $md.innerHTML = html
  mdPlace = takePlace()
  mdClosed = onClose
  mdKeys = keys
  mdShown = true
  $md.showModal()
  return $md
}

// The dialog's close event comes a task later: the state is cleared at once.
function closeModal() {
  if ($md && $md.open) $md.close()
  modalClosed()
}

function modalClosed() {
  if (!mdShown) return
  mdShown = false
  $md.innerHTML = ''
  editing = null
  mdPlace = null
  mdKeys = () => {}
  const f = mdClosed
  mdClosed = null
  if (f) f()
}

// A dialog writes only into the note it was opened for, and a re-edit only while its figure is still there.
function writeTarget(target) {
  const ok = backToPlace(mdPlace) && (!target || ($ed.contains(target) && target !== $ed))
  if (!ok) toast(t(MD_NOTE_GONE))
  return ok
}

function rememberCaret() {
  const s = getSelection()
  if (s.rangeCount && $ed.contains(s.anchorNode)) lastR = s.getRangeAt(0).cloneRange()
}

// Puts the focus in the note with the caret where the user left it; false when
// the caret was never in this note (focusing alone would put it at the start).
function restoreCaret() {
  const s = getSelection()
  const inside = s.rangeCount > 0 && $ed.contains(s.getRangeAt(0).commonAncestorContainer)
  const kept = !inside && !!lastR && $ed.contains(lastR.commonAncestorContainer)
  $ed.focus()
  if (kept) {
    s.removeAllRanges()
    s.addRange(lastR)
  }
  return inside || kept
}

// Attribute values in markup we write: "&", the double quote and "<" as references.
function figAttr(s) {
  return String(s).replace(/[&"<]/g, c => ({ '&': '&amp;', '"': '&quot;', '<': '&lt;' })[c])
}

// Inserts a figure, or replaces the one being re-edited. Returns false when nothing was written.
function putFig(kind, model, svg) {
  const target = editing
  if (!writeTarget(target)) {
    closeModal()
    return false
  }
  const j = JSON.stringify(model)
  if (target) {
    target.dataset.k = kind
    target.dataset.j = j
    target.innerHTML = svg
    editing = null
    closeModal()
    touch()
    return true
  }
  closeModal()
  const count = () => $ed.querySelectorAll('figure.fig').length
  const before = count()
  const html = `<figure class="fig" data-k="${figAttr(kind)}" data-j="${figAttr(j)}" contenteditable="false">${svg}</figure><p><br></p>`
  if (restoreCaret()) {
    // The count decides, not the command's answer: next to a non-editable figure the
    // editor can report failure after it has inserted (an edit aborted half-way).
    try {
      document.execCommand('insertHTML', false, html)
    } catch {
      // appended below
    }
  }
  if (count() <= before) $ed.insertAdjacentHTML('beforeend', html)
  touch()
  return true
}

// Double-click on a figure or formula of the note opens its dialog on it.
function reopen(ev) {
  if (!cur_() || !(ev.target instanceof Element)) return
  const el = ev.target.closest('figure.fig, .mf')
  if (!el || !$ed.contains(el)) return
  ev.preventDefault()
  if (el.matches('.mf')) {
    editing = null
    return REOPEN.math?.(el)
  }
  const open = REOPEN[el.dataset.k] || REOPEN.draw
  if (!open) return
  let model
  try {
    model = JSON.parse(el.dataset.j || 'null')
  } catch {
    model = false
  }
  const r = open(model, el)
  // Set after opening: opening the large dialog ends any re-edit still running.
  editing = el
  return r
}

addL({
  f_gone: ['The note this dialog was opened for is no longer open: nothing was written.',
    'La note pour laquelle cette fenêtre a été ouverte n’est plus ouverte : rien n’a été écrit.'],
})

document.addEventListener('selectionchange', () => rememberCaret())
$ed.addEventListener('dblclick', ev => {
  try {
    const r = reopen(ev)
    if (r && typeof r.catch === 'function') r.catch(e => toast(errorText(e)))
  } catch (e) {
    toast(errorText(e))
  }
})
