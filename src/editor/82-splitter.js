// The splitter between the notes list and the editor: drag to resize, double
// click for the default width; the width is kept in db.ui.lw.

const LW_MIN = 180
const LW_MAX = 520

let gutDrag = false

function clampWidth(w) { return Math.round(Math.min(LW_MAX, Math.max(LW_MIN, w))) }

// A stored width that is not a number counts as none; one out of range is brought within it.
function storedWidth() {
  const ui = db.ui
  if (!ui || typeof ui !== 'object' || Array.isArray(ui)) return null
  return typeof ui.lw === 'number' && Number.isFinite(ui.lw) ? clampWidth(ui.lw) : null
}

function uiRecord() {
  if (!db.ui || typeof db.ui !== 'object' || Array.isArray(db.ui)) db.ui = {}
  return db.ui
}

function gutDown(ev) {
  if (ev.button !== 0) return
  ev.preventDefault()
  gutDrag = true
  $('#gut').classList.add('drag')
}

function gutMove(ev) {
  if (!gutDrag) return
  const list = $('#list')
  list.style.width = clampWidth(ev.clientX - list.getBoundingClientRect().left) + 'px'
}

function gutUp() {
  if (!gutDrag) return
  gutDrag = false
  $('#gut').classList.remove('drag')
  uiRecord().lw = Math.round($('#list').getBoundingClientRect().width)
  save()
}

function gutReset() {
  $('#list').style.width = ''
  if (db.ui && typeof db.ui === 'object') delete db.ui.lw
  save()
}

const lw0 = storedWidth()
if (lw0 !== null) $('#list').style.width = lw0 + 'px'
$('#gut').addEventListener('mousedown', gutDown)
$('#gut').addEventListener('dblclick', () => gutReset())
window.addEventListener('mousemove', gutMove)
window.addEventListener('mouseup', () => gutUp())
