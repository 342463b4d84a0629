// ---- Keyboard-only use ----
// Tab stays inside a modal dialog (or the lock screen) and the focus goes back
// to where it was when the dialog closes; the tabs, the notes list and the
// shelf move with the arrow keys; Enter or Space acts on the items that are
// not buttons.

const TABBABLE = 'button, a[href], input, select, textarea, summary, [tabindex], [contenteditable="true"]'
const ARROWS = { ArrowDown: 1, ArrowRight: 1, ArrowUp: -1, ArrowLeft: -1 }

// Where keys and focus belong now: the lock screen, else the modal dialog that
// holds the focus, else the last opened.
function topLayer() {
  const lock = $('#lock')
  if (lock) return lock
  const modal = [...document.querySelectorAll('dialog[open]')].filter(d => d.matches(':modal'))
  return modal.find(d => d.contains(document.activeElement)) || modal.pop() || null
}

// The elements Tab reaches inside a box, in order; of a radio group only the one Tab stops at.
function tabStops(box) {
  return [...box.querySelectorAll(TABBABLE)].filter(el => {
    if (el.disabled || el.tabIndex < 0 || el.closest('[inert]') || !isDrawn(el)) return false
    if (el.type !== 'radio' || el.checked) return true
    const group = [...box.querySelectorAll('input[type=radio]')].filter(r => r.name === el.name)
    return !group.some(r => r.checked) && group[0] === el
  })
}

// Drawn and not inside a closed <details>.
const isDrawn = el => el.checkVisibility ? el.checkVisibility() : el.getClientRects().length > 0

function trapTab(ev) {
  if (ev.key !== 'Tab' || ev.ctrlKey || ev.altKey || ev.metaKey) return
  const box = topLayer()
  if (!box) return
  const stops = tabStops(box)
  const i = stops.indexOf(document.activeElement)
  const edge = ev.shiftKey ? 0 : stops.length - 1
  if (i >= 0 && i !== edge) return
  ev.preventDefault()
  const to = i < 0 ? (ev.shiftKey ? stops.length - 1 : 0) : stops.length - 1 - edge
  stops[to]?.focus()
}

// The element that had the focus before each modal dialog took it.
const OPENERS = new WeakMap()
let lastFocus = null

function noteFocus(ev) {
  const el = ev.target
  const box = topLayer()
  if (box && box.contains(el) && !OPENERS.has(box) && lastFocus && !box.contains(lastFocus)) OPENERS.set(box, lastFocus)
  lastFocus = el
}

// A redrawn opener (the shell redraws its lists) is found again by its id or its first data attribute.
function sameAs(el) {
  if (el.isConnected) return el
  if (el.id) return document.getElementById(el.id)
  const a = [...el.attributes].find(x => x.name.startsWith('data-'))
  return a ? document.querySelector(`${el.localName}[${a.name}="${CSS.escape(a.value)}"]`) : null
}

function giveFocusBack(ev) {
  const d = ev.target
  if (!(d instanceof HTMLDialogElement)) return
  const opener = OPENERS.get(d)
  OPENERS.delete(d)
  // After the close has settled: a dialog filled again at once (about from the settings) keeps the focus.
  setTimeout(() => {
    const now = document.activeElement
    if (d.open || (now && now !== document.body && now.isConnected && !now.closest('dialog:not([open])'))) return
    const back = opener && sameAs(opener)
    const to = back && !back.closest('[inert], dialog:not([open])') ? back : $('nav [aria-selected="true"]')
    to?.focus()
  })
}

// Moves the focus among a group's items by an arrow key, Home or End; the item reached, or null.
function moveAmong(items, from, key) {
  const i = items.indexOf(from)
  if (i < 0) return null
  let j
  if (key === 'Home') j = 0
  else if (key === 'End') j = items.length - 1
  else if (ARROWS[key]) j = Math.max(0, Math.min(items.length - 1, i + ARROWS[key]))
  else return null
  items[j].focus()
  return items[j]
}

const pressed = ev => ev.key === 'Enter' || ev.key === ' '

function tabKeys(ev) {
  const b = ev.target.closest('nav [role=tab]')
  if (!b || ev.key === 'ArrowLeft' || ev.key === 'ArrowRight') return
  const to = moveAmong([...$('aside nav').querySelectorAll('[role=tab]')], b, ev.key)
  if (!to) return
  ev.preventDefault()
  showTab(to.dataset.tab)
}

function listKeys(ev) {
  const it = ev.target.closest('#items .it')
  if (!it) return
  if (pressed(ev)) {
    ev.preventDefault()
    const id = it.dataset.n
    it.click()
    // Opening draws the item again.
    $('#items').querySelector(`[data-n="${CSS.escape(id)}"]`)?.focus()
  } else if (moveAmong([...$('#items').children], it, ev.key)) {
    ev.preventDefault()
    listRoles()
  }
}

// The cover flow moves on the arrow keys by itself (shelfKeys); the focus follows its middle.
function shelfFocus(ev) {
  if (ev.target.closest('.cfit') && ev.defaultPrevented && ARROWS[ev.key]) {
    $shelf.querySelector(`.cfit[data-ci="${ci}"]`)?.focus()
    return
  }
  const row = ev.target.closest('.lrow')
  if (!row || row !== ev.target) return
  if (pressed(ev) || moveAmong([...$shelf.querySelectorAll('.lrow')], row, ev.key)) ev.preventDefault()
  if (pressed(ev)) row.click()
}

function catKeys(ev) {
  const b = ev.target.closest('#cats [data-cat]')
  if (!b || ev.key !== 'Delete' || b.dataset.cat === 'all') return
  ev.preventDefault()
  delCat(b.dataset.cat).catch(e => toast(errorText(e)))
}

// A day of the month or a reader's mark is a button drawn as a cell or a line.
function cellKeys(ev) {
  const cell = ev.target.closest('[role=button]:not(button)')
  if (!cell || cell !== ev.target || !pressed(ev)) return
  ev.preventDefault()
  cell.click()
}

function accessKeys(ev) {
  if (ev.defaultPrevented && !ev.target.closest?.('.cfit')) return
  if (!(ev.target instanceof Element) || ev.ctrlKey || ev.altKey || ev.metaKey || ev.isComposing) return
  tabKeys(ev)
  listKeys(ev)
  shelfFocus(ev)
  catKeys(ev)
  cellKeys(ev)
}

// A dialog drawn again under the focus (the settings once a PIN is set) keeps
// it, on the same control when that is drawn again and shown; so does a
// control of the page drawn again (the shelf once a cover is made).
function keepFocusIn() {
  const now = document.activeElement
  if (now && now !== document.body) return
  const box = topLayer()
  const back = lastFocus && sameAs(lastFocus)
  if (box) {
    const to = back && box.contains(back) && isDrawn(back) ? back : tabStops(box)[0]
    to?.focus()
  } else if (back && !lastFocus.isConnected && !lastFocus.closest('dialog') && isDrawn(back) && !back.closest('[inert]')) {
    back.focus()
  }
}

new MutationObserver(() => keepFocusIn()).observe(document.body, { subtree: true, childList: true })
window.addEventListener('keydown', ev => trapTab(ev), true)
document.addEventListener('keydown', ev => accessKeys(ev))
document.addEventListener('focusin', ev => noteFocus(ev), true)
document.addEventListener('close', ev => giveFocusBack(ev), true)
