// ---- The library shelf: cover flow and list ----

addL({
  addbook: ['+ Add book', '+ Ajouter un livre'],
  v_flow: ['Cover flow', 'Couvertures'],
  v_list: ['List', 'Liste'],
  open: ['Open', 'Ouvrir'],
  remove: ['Remove', 'Retirer'],
  time: ['Total reading time', 'Temps de lecture total'],
  read: ['read', 'lu'],
  pages: ['page', 'page'],
  empty: ['Add a PDF to start. Plumo remembers your page, progress and reading time.',
    'Ajoutez un PDF pour commencer. Plumo retient votre page, votre progression et votre temps de lecture.'],
  max10: ['Library full (10 books max). Finish one of your books first, then import a new one.',
    'Bibliothèque pleine (10 livres max). Terminez d’abord un de vos livres avant d’en importer un nouveau.'],
  finishq: ['Continue reading “{b}” ({p}% read)?', 'Continuer la lecture de « {b} » ({p} % lu) ?'],
  bkgone: ['File not found', 'Fichier introuvable'],
})

const MAX_BOOKS = 10
const BOOK_EXT = ['pdf', 'epub', 'mobi', 'azw', 'azw3']
// Covers are made here as JPEG data URLs; anything else in a record (a backup from elsewhere) is not shown.
const COVER_PREFIX = 'data:image/jpeg;base64,'
const FLOW_HIDE = 6

const $shelf = $('#shelf')
const $viewer = $('#viewer')

// The open book (the reader sets it); none while the shelf shows.
let book = null
let ci = Number.isInteger(db.lib && db.lib.ci) ? db.lib.ci : 0
// Paths whose file could not be read at the last attempt: marked on the shelf, records kept.
const gone = new Set()

function ensureLib() {
  if (!db.lib || typeof db.lib !== 'object') db.lib = { books: [], secs: 0, view: 'flow' }
  if (!Array.isArray(db.lib.books)) db.lib.books = []
  if (!Number.isFinite(db.lib.secs)) db.lib.secs = 0
  return db.lib
}

const fmtOf = path => {
  const ext = String(path).slice(String(path).lastIndexOf('.') + 1).toLowerCase()
  return ext === 'pdf' || ext === 'epub' ? ext : 'mobi'
}
const nameOf = path => String(path).split(/[\\/]/).pop().replace(/\.[^.]*$/, '')

// A record that cannot name a file (a damaged backup) cannot be a book.
function normBooks() {
  const lib = ensureLib()
  lib.books = lib.books.filter(b => b && typeof b === 'object' && typeof b.path === 'string')
  for (const b of lib.books) {
    b.fmt = fmtOf(b.path)
    if (b.name === undefined || b.name === null) b.name = nameOf(b.path)
    if (typeof b.cv === 'string' && b.cv && !b.cv.startsWith(COVER_PREFIX)) delete b.cv
  }
  return lib.books
}

function pct(b) {
  const total = b.total || 1
  return Math.min(100, Math.round((b.max || 0) / total * 100))
}

function fT(secs) {
  const s = Math.max(0, Math.floor(secs || 0))
  return Math.floor(s / 3600) + 'h ' + p2(Math.floor(s % 3600 / 60)) + 'm'
}

function info(b) {
  return `${pct(b)}% ${t('read')} · ${t('pages')} ${b.page || 1}/${b.total || '?'} · ${fT(b.secs)}`
}

function toFinish() {
  const open = normBooks().filter(b => pct(b) < 100)
  let best = null
  for (const b of open) if (pct(b) > 0 && (!best || pct(b) > pct(best))) best = b
  return best || open[0] || null
}

async function addBook(path) {
  const books = normBooks()
  const had = books.find(b => b.path === path)
  if (had) return had
  if (books.length >= MAX_BOOKS) {
    const k = toFinish()
    let msg = t('max10')
    if (k) msg += '\n\n' + t('finishq').replace('{b}', k.name).replace('{p}', pct(k))
    if (await ask(msg) && k) {
      tab = 'lib'
      render()
      await openBook(k.id)
    }
    return
  }
  const b = { id: uid(), path, name: nameOf(path), fmt: fmtOf(path), page: 1, max: 0, total: 0, secs: 0 }
  books.push(b)
  save()
  return b
}

async function addDialog() {
  if (!TR) throw t('nohost')
  const path = await TR.dialog.open({ filters: [{ name: 'Ebooks', extensions: BOOK_EXT }] })
  if (typeof path !== 'string' || !path) return
  const b = await addBook(path)
  if (!b) return
  ci = db.lib.books.indexOf(b)
  lib()
}

async function openExt(path) {
  const m = /\.([^./\\]+)$/.exec(String(path))
  if (!m || !BOOK_EXT.includes(m[1].toLowerCase())) return
  if (book) closeBook()
  const b = await addBook(path)
  if (!b) return
  tab = 'lib'
  render()
  await openBook(b.id)
}

// ---- Drawing the shelf ----

const bkEl = (tag, cls, text) => {
  const e = document.createElement(tag)
  if (cls) e.className = cls
  if (text !== undefined) e.textContent = text
  return e
}

function progressBar(b) {
  const bar = bkEl('div', 'pb')
  const fill = bkEl('i')
  fill.style.width = pct(b) + '%'
  bar.append(fill)
  return bar
}

function coverOf(b, cls) {
  if (typeof b.cv === 'string' && b.cv.startsWith(COVER_PREFIX)) {
    const img = bkEl('img', cls)
    img.alt = ''
    img.src = b.cv
    return img
  }
  return null
}

function lib() {
  if ($('#lib').hidden || book) return
  const books = normBooks()
  ci = Math.max(0, Math.min(ci, books.length - 1))
  const view = db.lib.view === 'list' ? 'list' : 'flow'
  const head = bkEl('div', 'lhead')
  const add = bkEl('button', 'pri', t('addbook'))
  add.id = 'addpdf'
  const sum = bkEl('span', 'ltime', t('time') + ': ')
  sum.append(bkEl('b', '', fT(db.lib.secs)), ' · ' + books.length + '/' + MAX_BOOKS)
  head.append(add, sum, bkEl('span', 'grow'))
  for (const [v, key] of [['flow', 'v_flow'], ['list', 'v_list']]) {
    const b = bkEl('button', v === view ? 'on' : '', t(key))
    b.dataset.lv = v
    head.append(b)
  }
  const parts = [head]
  if (!books.length) {
    parts.push(bkEl('p', 'lempty', t('empty')))
  } else if (view === 'flow') {
    parts.push(flowStage(books))
  } else {
    for (const b of books) parts.push(listRow(b))
  }
  $shelf.className = view
  $shelf.replaceChildren(...parts)
  if (books.length && view === 'flow') cfPos()
  missingCovers()
}

function flowStage(books) {
  const stage = bkEl('div', 'cf')
  const items = bkEl('div', 'cfs')
  books.forEach((b, i) => {
    const it = bkEl('div', 'cfit')
    it.dataset.ci = i
    it.append(coverOf(b) || bkEl('div', 'cfname', b.name))
    if (gone.has(b.path)) it.append(bkEl('span', 'gone', t('bkgone')))
    items.append(it)
  })
  const prev = bkEl('button', 'cfn cfl', '‹')
  prev.dataset.cfn = '-1'
  const next = bkEl('button', 'cfn cfr', '›')
  next.dataset.cfn = '1'
  stage.append(items, prev, next, bkEl('div', 'cfi'))
  return stage
}

function listRow(b) {
  const row = bkEl('div', 'lrow')
  row.dataset.bk = b.id
  const th = coverOf(b, 'th') || bkEl('div', 'th')
  const main = bkEl('div', 'lmain')
  const title = bkEl('div')
  title.append(bkEl('b', '', b.name), ' ', bkEl('small', '', b.fmt.toUpperCase()))
  if (gone.has(b.path)) title.append(' ', bkEl('span', 'gone', t('bkgone')))
  main.append(title, progressBar(b), bkEl('div', 'inf', info(b)))
  const rm = bkEl('button', 'rm', '✕')
  rm.dataset.rm = b.id
  rm.title = t('remove')
  row.append(th, main, rm)
  return row
}

function cfPos() {
  const books = db.lib.books
  ci = Math.max(0, Math.min(ci, books.length - 1))
  const items = $shelf.querySelectorAll('.cfit')
  items.forEach((it, i) => {
    const d = i - ci, a = Math.abs(d), s = Math.sign(d)
    it.style.transform = d === 0 ? 'translateX(0px) translateZ(130px)'
      : `translateX(${s * (135 + (a - 1) * 48)}px) translateZ(${-a * 45}px) rotateY(${-s * 58}deg)`
    it.style.zIndex = 50 - a
    it.style.opacity = a > FLOW_HIDE ? 0 : 1
  })
  const b = books[ci]
  const box = $shelf.querySelector('.cfi')
  if (box && b) {
    const open = bkEl('button', 'pri', t('open'))
    open.dataset.bk = b.id
    const rm = bkEl('button', '', '✕ ' + t('remove'))
    rm.dataset.rm = b.id
    const acts = bkEl('div', 'cfa')
    acts.append(open, rm)
    box.replaceChildren(bkEl('b', '', b.name), progressBar(b), bkEl('div', 'inf', info(b)), acts)
  }
  db.lib.ci = ci
}

function centre(i) {
  ci = i
  cfPos()
}

async function removeBook(id) {
  if (!(await ask(t('confirm')))) return
  removeWhere(db.lib.books, b => b.id === id)
  save()
  lib()
}

function libView(v) {
  db.lib.view = v === 'list' ? 'list' : 'flow'
  save()
  lib()
}

function clickCover(it) {
  const i = +it.dataset.ci
  if (i === ci) return openBook(db.lib.books[i]?.id)
  centre(i)
}

function shelfKeys(ev) {
  if (tab !== 'lib' || book || $('#lib').hidden || db.lib.view === 'list') return
  if (ev.target instanceof Element && ev.target.closest('input, textarea, select, [contenteditable="true"], dialog')) return
  if (ev.ctrlKey || ev.altKey || ev.metaKey) return
  if (ev.key === 'ArrowRight') centre(ci + 1)
  else if (ev.key === 'ArrowLeft') centre(ci - 1)
  // Enter on a button or a row is theirs.
  else if (ev.key === 'Enter' && db.lib.books[ci] && !ev.target.closest?.('button, a[href], .lrow')) openBook(db.lib.books[ci].id).catch(e => toast(errorText(e)))
  else return
  ev.preventDefault()
}
