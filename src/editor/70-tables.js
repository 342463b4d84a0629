// Tables in a note: the insert dialog, the table bar `#tbar` and its operations,
// Tab through cells, and resizing columns and rows by dragging cell borders.
// Uses app.js ($, t, esc, ask, touch, cur, cur_, clicks, takePlace, backToPlace) and the editor core (x, E, $ed).
// Extends `render` and `open`: the bar does not outlive the caret it was placed for.
// Row and column changes are made to the markup directly; Ctrl+Z puts back removed
// rows and columns, and a whole table goes through a selection and the editor's
// delete, so that Ctrl+Z brings it back too.

const TBL_MAX_R = 50
const TBL_MAX_C = 20
const TBL_FIRST = 3
const TB_OPS = [['ra', '⤓▤'], ['rb', '⤒▤'], ['ca', '▥⇥'], ['cb', '⇤▥'], ['rd', '▤✕'], ['cd', '▥✕'], ['td', '🗑'], ['ch', '📊']]
// Pointer distance from a cell's right or bottom edge that grabs the border.
const TB_EDGE = 5
const TB_MIN_W = 30
const TB_MIN_H = 20

// Table bar actions that later scripts supply, keyed by code: the chart of this table.
const TB_MORE = {}

const $tbar = document.createElement('div')

// The border drag under way: {T, row, i, col, w, h, x, y}, or null.
let tbDrag = null
// Row and column removals Ctrl+Z can put back: lists of {n, parent, next}.
let tbUndo = []

// The insert dialog

// "2.5" gives 2, "1e3" the maximum, a negative number the minimum, nothing or 0 the default.
function tblNum(s, max) {
  const n = Math.trunc(Number(s))
  if (!Number.isFinite(n) || n === 0 || String(s).trim() === '') return TBL_FIRST
  return Math.min(max, Math.max(1, n))
}

function mkTable(r, c) {
  const row = '<tr>' + '<td>&nbsp;</td>'.repeat(c) + '</tr>'
  return '<table class="tb"><tbody>' + row.repeat(r) + '</tbody></table><p><br></p>'
}

// The dialog takes the focus: the caret the user left is where the table goes.
function tableAsk() {
  const at = takePlace()
  const d = $('#dlg')
  d.className = ''
  d.innerHTML = `<h2>${esc(t('tip_table'))}</h2><p class="tbl">` +
    `<label>${esc(t('tbl_r'))} <input type="number" min="1" max="${TBL_MAX_R}" value="${TBL_FIRST}" data-n="r"></label> ` +
    `<label>${esc(t('tbl_c'))} <input type="number" min="1" max="${TBL_MAX_C}" value="${TBL_FIRST}" data-n="c"></label></p>` +
    `<div class="sg"><button class="pri" value="ok">${esc(t('insert'))}</button><button value="">${esc(t('cancel'))}</button></div>`
  const [rows, cols] = d.querySelectorAll('input')
  const done = ok => {
    d.close()
    if (ok && backToPlace(at)) x('insertHTML', mkTable(tblNum(rows.value, TBL_MAX_R), tblNum(cols.value, TBL_MAX_C)))
  }
  for (const b of d.querySelectorAll('button')) b.addEventListener('click', () => done(b.value === 'ok'))
  for (const f of [rows, cols]) {
    f.addEventListener('keydown', ev => { if (ev.key === 'Enter' && !ev.isComposing) { ev.preventDefault(); done(true) } })
  }
  if (!d.open) d.showModal()
  rows.focus()
  rows.select()
}

// The table bar

function cellOf() {
  const s = getSelection()
  if (!s.rangeCount || !s.anchorNode) return null
  const n = s.anchorNode
  const c = (n.nodeType === Node.ELEMENT_NODE ? n : n.parentElement)?.closest('td, th')
  return c && $ed.contains(c) && c.parentElement?.localName === 'tr' ? c : null
}

function buildTbar() {
  $tbar.id = 'tbar'
  $tbar.className = 'nofocus fbar'
  $tbar.hidden = true
  $tbar.innerHTML = TB_OPS.map(([k, label]) => `<button data-t="${k}">${label}</button>`).join('')
  document.body.append($tbar)
}

// Just above the table, never above the surface; hidden once the table is scrolled out of it.
function tbPos() {
  const c = cellOf()
  const T = c && c.closest('table')
  if (!T || !cur_()) {
    $tbar.hidden = true
    return
  }
  const e = $ed.getBoundingClientRect(), b = T.getBoundingClientRect()
  if (b.bottom <= e.top || b.top >= e.bottom) {
    $tbar.hidden = true
    return
  }
  $tbar.style.left = Math.max(e.left, b.left) + 'px'
  $tbar.style.top = Math.max(e.top + 2, b.top - 36) + 'px'
  for (const btn of $tbar.children) btn.title = t('t_' + btn.dataset.t)
  $tbar.hidden = false
}

function tbHide() {
  $tbar.hidden = true
}

// Table operations

function newCell() {
  const td = document.createElement('td')
  td.innerHTML = '&nbsp;'
  return td
}

function tbRow(r, before) {
  const nr = r.cloneNode(false)
  for (let k = 0; k < r.cells.length; k++) nr.append(newCell())
  if (before) r.before(nr)
  else r.after(nr)
  return nr
}

// The table's own rows and cells: rows of a table inside a cell belong to that table.
function tbCol(T, at) {
  for (const row of T.rows) {
    if (row.cells.length < at) continue
    const ref = row.cells[at] || null
    row.insertBefore(newCell(), ref)
  }
}

async function tOp(code) {
  const c = cellOf()
  if (!c) return
  const r = c.parentElement, T = r.closest('table'), i = c.cellIndex
  if (TB_MORE[code]) return TB_MORE[code](T)
  if (code === 'ra' || code === 'rb') tbRow(r, code === 'rb')
  else if (code === 'ca' || code === 'cb') tbCol(T, code === 'ca' ? i + 1 : i)
  else if (code === 'td' || (code === 'rd' && T.rows.length === 1) || (code === 'cd' && r.cells.length === 1)) await tbDrop(T, c)
  else if (code === 'rd') tbGone(T, [r], r.rowIndex, 0)
  else if (code === 'cd') tbGone(T, [...T.rows].map(row => row.cells[i]).filter(Boolean), r.rowIndex, i)
  else return
  touch()
  tbPos()
}

// A whole table goes after a question, through the editor's delete: Ctrl+Z restores it.
async function tbDrop(T, c) {
  const id = cur
  const yes = await ask(t('confirm'))
  if (cur !== id || !$ed.contains(T)) return
  $ed.focus()
  if (!yes) return caretIn(c)
  selectNodes(T, T)
  document.execCommand('delete')
}

// Rows and columns are taken out of the markup directly and remembered here,
// newest last, for Ctrl+Z: the editor's own history could hold them only by
// inserting the whole table again, which takes seconds on a large one. Any
// edit the web view makes afterwards comes later in its history, so it clears them.
function tbCut(nodes) {
  tbUndo.push(nodes.map(n => ({ n, parent: n.parentNode, next: n.nextSibling })))
  for (const n of nodes) n.remove()
}

// The caret goes to the cell that took the removed one's place, or the one before it.
function tbGone(T, nodes, ri, ci) {
  tbCut(nodes)
  const row = T.rows[Math.min(ri, T.rows.length - 1)]
  const cell = row && (row.cells[Math.min(ci, row.cells.length - 1)] || row.cells[0])
  if (cell) caretIn(cell)
}

// Puts back the last rows or cells removed; false when there are none to put back.
function tbUndoLast() {
  const step = tbUndo.pop()
  if (!step) return false
  const ok = step.every(({ parent, next }) => $ed.contains(parent) && (!next || next.parentNode === parent))
  if (!ok) {
    tbUndo = []
    return false
  }
  for (let k = step.length - 1; k >= 0; k--) step[k].parent.insertBefore(step[k].n, step[k].next)
  const first = step[0].n
  $ed.focus()
  caretIn(first.localName === 'tr' ? first.cells[0] || first : first)
  touch()
  tbPos()
  return true
}

function tbUndoKey(ev) {
  if (!ev.ctrlKey || ev.shiftKey || ev.altKey || ev.key.toLowerCase() !== 'z') return
  if (tbUndoLast()) ev.preventDefault()
}

function selectNodes(a, b) {
  const rg = document.createRange()
  rg.setStartBefore(a)
  rg.setEndAfter(b)
  const s = getSelection()
  s.removeAllRanges()
  s.addRange(rg)
}

function caretIn(cell) {
  const rg = document.createRange()
  rg.setStart(cell, 0)
  rg.collapse(true)
  const s = getSelection()
  s.removeAllRanges()
  s.addRange(rg)
}

// Tab walks forward through the cells (Shift too); past the last one a row is added.
function tbTab(ev) {
  if (ev.key !== 'Tab' || ev.ctrlKey || ev.altKey || ev.metaKey) return
  const c = cellOf()
  if (!c) return
  ev.preventDefault()
  const r = c.parentElement, T = r.closest('table')
  let next = r.cells[c.cellIndex + 1]
  for (let k = r.rowIndex + 1; !next && k < T.rows.length; k++) next = T.rows[k].cells[0]
  if (!next) {
    next = tbRow(T.rows[T.rows.length - 1], false).cells[0]
    touch()
  }
  if (next) caretIn(next)
  tbPos()
}

// Resizing by dragging cell borders

function tbEdge(ev) {
  const c = ev.target instanceof Element ? ev.target.closest('td, th') : null
  if (!c || !$ed.contains(c) || c.parentElement?.localName !== 'tr') return null
  const b = c.getBoundingClientRect()
  if (b.right - ev.clientX < TB_EDGE && b.right - ev.clientX >= 0) return { c, col: true }
  if (b.bottom - ev.clientY < TB_EDGE && b.bottom - ev.clientY >= 0) return { c, col: false }
  return null
}

function tbHover(ev) {
  if (tbDrag || ev.buttons) return
  const e = tbEdge(ev)
  $ed.style.cursor = e ? (e.col ? 'col-resize' : 'row-resize') : ''
}

// The pointer is captured: a drag that leaves the cell or the window still ends.
function tbPress(ev) {
  if (ev.button !== 0 || !cur_()) return
  const e = tbEdge(ev)
  if (!e) return
  ev.preventDefault()
  const row = e.c.parentElement
  // The width style is taken as the box the style sheet sizes: the column follows the pointer without a jump.
  const cs = getComputedStyle(e.c)
  const pad = cs.boxSizing === 'border-box' ? 0
    : parseFloat(cs.paddingLeft) + parseFloat(cs.paddingRight) + parseFloat(cs.borderLeftWidth) + parseFloat(cs.borderRightWidth)
  tbDrag = {
    T: row.closest('table'), row, i: e.c.cellIndex, col: e.col, id: ev.pointerId,
    w: e.c.getBoundingClientRect().width - pad, h: row.getBoundingClientRect().height, x: ev.clientX, y: ev.clientY,
  }
  $ed.setPointerCapture(ev.pointerId)
}

function tbMove(ev) {
  const d = tbDrag
  if (!d || ev.pointerId !== d.id) return
  if (d.col) {
    const w = Math.max(TB_MIN_W, Math.round(d.w + ev.clientX - d.x)) + 'px'
    for (const row of d.T.rows) if (row.cells[d.i]) row.cells[d.i].style.width = w
  } else {
    d.row.style.height = Math.max(TB_MIN_H, Math.round(d.h + ev.clientY - d.y)) + 'px'
  }
  tbPos()
}

function tbRelease(ev) {
  if (!tbDrag || ev.pointerId !== tbDrag.id) return
  tbDrag = null
  $ed.style.cursor = ''
  if ($ed.hasPointerCapture(ev.pointerId)) $ed.releasePointerCapture(ev.pointerId)
  touch()
}

E.table = () => tableAsk()
const editorUndo = E.undo
E.undo = () => { if (!tbUndoLast()) editorUndo() }

extend('render', base => function () {
  base()
  tbHide()
})

extend('open', base => function (id) {
  tbHide()
  tbUndo = []
  base(id)
})

buildTbar()
document.addEventListener('selectionchange', () => tbPos())
$ed.addEventListener('scroll', () => tbPos(), { passive: true })
$ed.addEventListener('keydown', tbTab)
$ed.addEventListener('keydown', tbUndoKey)
$ed.addEventListener('input', () => { tbUndo = [] })
$ed.addEventListener('pointermove', ev => { tbHover(ev); tbMove(ev) })
$ed.addEventListener('pointerdown', tbPress)
$ed.addEventListener('pointerup', tbRelease)
$ed.addEventListener('pointercancel', tbRelease)
$ed.addEventListener('lostpointercapture', tbRelease)

clicks('tables', [
  ['#tbar [data-t]', el => tOp(el.dataset.t)],
])
