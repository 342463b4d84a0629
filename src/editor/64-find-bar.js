// The find bar: searching the open note, matches shown as highlights ("nf",
// the current one "nfc"), so the note's markup never changes.

// In a long note a search waits for a pause in typing, in the field or the note.
const FIND_BIG = 200000
const FIND_DELAY = 250

let findHits = []
let findAt = 0
let findTimer = 0

function findBar() { return $('#fbar') }

function makeFindBar() {
  const bar = document.createElement('div')
  bar.id = 'fbar'
  bar.hidden = true
  bar.innerHTML = '<input id="fi" autocomplete="off"><span id="fc"></span>' +
    '<button class="nofocus" data-fm="-1">↑</button><button class="nofocus" data-fm="1">↓</button>' +
    '<button class="nofocus" data-fm="x">✕</button>'
  $bar2.after(bar)
  const fi = bar.querySelector('#fi')
  fi.addEventListener('input', () => {
    findAt = 0
    findLater()
  })
  fi.addEventListener('keydown', ev => {
    if (ev.isComposing) return
    if (ev.key === 'Enter') {
      ev.preventDefault()
      clearTimeout(findTimer)
      if (findTimer) findRun()
      findMove(ev.shiftKey ? -1 : 1)
    } else if (ev.key === 'Escape') {
      ev.preventDefault()
      findHide()
    }
  })
  bar.addEventListener('click', ev => {
    const b = ev.target instanceof Element && ev.target.closest('[data-fm]')
    if (!b) return
    if (b.dataset.fm === 'x') findHide()
    else findMove(Number(b.dataset.fm))
  })
  return bar
}

function findShown() {
  const bar = findBar()
  return !!bar && !bar.hidden
}

function findToggle() {
  if (findShown()) return findHide()
  const bar = findBar() || makeFindBar()
  bar.hidden = false
  tips()
  const fi = $('#fi')
  fi.focus()
  fi.select()
  findRun()
}

function findHide() {
  const bar = findBar()
  if (!bar) return
  bar.hidden = true
  findClear()
  tips()
}

function findClear() {
  clearTimeout(findTimer)
  findTimer = 0
  findHits = []
  findAt = 0
  if (window.CSS && CSS.highlights) {
    CSS.highlights.delete('nf')
    CSS.highlights.delete('nfc')
  }
  const fc = $('#fc')
  if (fc) fc.textContent = ''
}

function findRun() {
  findTimer = 0
  if (!findShown()) return
  findHits = cur_() ? findRanges($ed, $('#fi').value, 'nf') : findRanges(null, '', 'nf')
  findAt = Math.min(findAt, Math.max(0, findHits.length - 1))
  findMove(0)
}

// A search of a long note runs once typing pauses; a short one at once.
function findLater() {
  clearTimeout(findTimer)
  const n = cur_()
  if (n && typeof n.html === 'string' && n.html.length > FIND_BIG) findTimer = setTimeout(() => findRun(), FIND_DELAY)
  else findRun()
}

function findMove(d) {
  const n = findHits.length
  const hl = window.CSS && CSS.highlights
  if (!n) {
    $('#fc').textContent = '0/0'
    if (hl) hl.delete('nfc')
    return
  }
  findAt = (findAt + d + n) % n
  $('#fc').textContent = (findAt + 1) + '/' + n + (findHits.capped ? '+' : '')
  const r = findHits[findAt]
  if (hl && typeof Highlight === 'function') hl.set('nfc', new Highlight(r))
  const el = r.startContainer.parentElement
  if (el && $ed.contains(el)) el.scrollIntoView({ block: 'center' })
}

E.find = () => findToggle()

// The matches belong to the note they were found in.
extend('open', base => function (id) {
  base(id)
  findClear()
})

$ed.addEventListener('input', () => { if (findShown()) findLater() })
