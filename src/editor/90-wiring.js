// The toolbars, the extensions of `cmd` and `open`, and the editor's click rows.

// Runs a second-toolbar command: only with an open note, except the tutorial.
function runEdit(name, el, ev) {
  const f = E[name]
  if (typeof f !== 'function' || (!cur_() && name !== 'tour')) return
  return f(el, ev)
}

// Toolbars

function buildBars() {
  $bar1.innerHTML = BAR1_HTML
  $bar2.innerHTML = BAR2_HTML
  const font = $('#font')
  fillFonts(font, FONTS)
  for (const b of [$bar1, $bar2]) {
    // Pressing a button must leave the focus and the selection in the note.
    b.addEventListener('mousedown', e => { if (e.target.closest('button')) e.preventDefault() })
  }
  font.addEventListener('change', () => { if (cur_()) x('fontName', font.value) })
  const col = $('#col')
  col.addEventListener('input', () => { if (cur_()) x('foreColor', col.value) })
  // The export itself arrives with the document writers.
  const sel = $('#exp')
  sel.addEventListener('change', () => {
    const k = sel.value
    sel.value = ''
    if (k) exp(k)
  })
  const file = $('#file')
  file.addEventListener('change', () => {
    const f = file.files[0]
    file.value = ''
    if (f) img(f)
  })
}

extend('cmd', base => function (name, el, ev) {
  const f = Object.hasOwn(CMD, name) ? CMD[name] : null
  return f ? f(el, ev) : base(name, el, ev)
})

// Markup that could reach outside the note (a style sheet, our ids, our texts'
// data-i) is cleaned before it is shown; only what restore or an older version
// let in carries it, never what the editor made.
const FOREIGN_RE = /<(?:style|link|base|meta|script|template|iframe|object|embed|form|dialog)\b|\s(?:id|popover|autofocus|data-i)\s*=/i

// The counter follows the note that is open, not the one typed in last.
extend('open', base => function (id) {
  const n = db.notes.find(n => n.id === id)
  if (n && typeof n.html === 'string' && FOREIGN_RE.test(n.html)) n.html = cleanPaste(n.html)
  base(id)
  wcLater()
})

addL({
  badurl: ['Links can only open web, e-mail or phone addresses', 'Un lien ne peut ouvrir qu’une adresse web, e-mail ou de téléphone'],
})

buildBars()
$ed.addEventListener('input', () => wcLater())
$ed.addEventListener('paste', pasteNote)
$ed.addEventListener('dragstart', () => { dragOwn = true })
$ed.addEventListener('dragend', () => { dragOwn = false })
$ed.addEventListener('drop', dropNote)

clicks('editor', [
  ['[data-e]', (el, ev) => runEdit(el.dataset.e, el, ev)],
  ['#ed a', (el, ev) => linkClick(el, ev), { inNote: true }],
])

render()
