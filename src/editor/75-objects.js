// The object overlay `#ob` over a clicked picture or figure: preset widths,
// alignment (stored in data-al, which the exports read), deletion, and the corner
// handle `#oh` for free resizing.
// Uses app.js (touch) and the editor core ($ed, tbPos); extends `render` and `open`
// so that the overlay does not outlive what it was placed over.

const OB_MARGIN = { l: '8px auto 8px 0', c: '8px auto', r: '8px 0 8px auto' }
const OB_BTNS = [['25', '¼'], ['50', '½'], ['75', '¾'], ['100', '1:1'], ['l', '⇤'], ['c', '↔'], ['r', '⇥'], ['d', '🗑']]
// The surface's side padding, twice: a preset of 100 is the text column.
const OB_PAD = 56
const OB_MIN = 40

const $ob = document.createElement('div')

// The selected object, and the handle drag under way: {id, w, x}.
let obSel = null
let obDrag = null

function buildOb() {
  $ob.id = 'ob'
  $ob.hidden = true
  $ob.innerHTML = '<div class="nofocus fbar">' + OB_BTNS.map(([k, l]) => `<button data-o="${k}">${l}</button>`).join('') +
    '</div><div id="oh"></div>'
  document.body.append($ob)
  const oh = $ob.querySelector('#oh')
  oh.addEventListener('pointerdown', obPress)
  oh.addEventListener('pointermove', obMove)
  oh.addEventListener('pointerup', obRelease)
  oh.addEventListener('pointercancel', obRelease)
  oh.addEventListener('lostpointercapture', obRelease)
}

function objectAt(el) {
  if (!(el instanceof Element)) return null
  const o = el.localName === 'img' ? el : el.closest('.fig')
  return o && $ed.contains(o) ? o : null
}

// Hidden once the object leaves the surface or is scrolled out of it.
function obPos() {
  if (!obSel || !$ed.contains(obSel)) {
    obSel = null
    $ob.hidden = true
    return
  }
  const b = obSel.getBoundingClientRect(), e = $ed.getBoundingClientRect()
  if (b.bottom <= e.top || b.top >= e.bottom) {
    $ob.hidden = true
    return
  }
  Object.assign($ob.style, { left: b.left + 'px', top: b.top + 'px', width: b.width + 'px', height: b.height + 'px' })
  $ob.hidden = false
}

function obSelect(o) {
  obSel = o
  obPos()
}

function obClick(ev) {
  obSelect(objectAt(ev.target))
}

function obAct(code) {
  const o = obSel
  if (!o || !$ed.contains(o)) return obPos()
  if (code === 'd') {
    obSel = null
    // Through a selection and the editor's delete: Ctrl+Z brings it back.
    $ed.focus()
    const rg = document.createRange()
    rg.selectNode(o)
    const s = getSelection()
    s.removeAllRanges()
    s.addRange(rg)
    document.execCommand('delete')
    if ($ed.contains(o)) o.remove()
  } else if (OB_MARGIN[code]) {
    o.style.display = 'block'
    o.style.margin = OB_MARGIN[code]
    o.dataset.al = code
  } else {
    const p = Number(code)
    if (!(p > 0)) return
    obWidth(o, Math.round(($ed.clientWidth - OB_PAD) * p / 100))
  }
  touch()
  obPos()
}

// The height follows the width.
function obWidth(o, w) {
  o.style.width = w + 'px'
  o.style.height = ''
}

function obPress(ev) {
  if (ev.button !== 0 || !obSel) return
  ev.preventDefault()
  obDrag = { id: ev.pointerId, w: obSel.getBoundingClientRect().width, x: ev.clientX }
  ev.currentTarget.setPointerCapture(ev.pointerId)
}

function obMove(ev) {
  if (!obDrag || ev.pointerId !== obDrag.id || !obSel) return
  const max = $ed.clientWidth - OB_MIN
  obWidth(obSel, Math.round(Math.max(OB_MIN, Math.min(max, obDrag.w + ev.clientX - obDrag.x))))
  obPos()
}

function obRelease(ev) {
  if (!obDrag || ev.pointerId !== obDrag.id) return
  obDrag = null
  touch()
}

function obHide() {
  obSel = null
  obDrag = null
  $ob.hidden = true
}

extend('render', base => function () {
  base()
  obHide()
})

extend('open', base => function (id) {
  obHide()
  base(id)
})

buildOb()
$ed.addEventListener('click', obClick)
$ed.addEventListener('keydown', () => { if (obSel) obHide() })
$ed.addEventListener('scroll', () => obPos(), { passive: true })
window.addEventListener('resize', () => { obPos(); tbPos() })

clicks('objects', [
  ['#ob [data-o]', el => obAct(el.dataset.o)],
])
