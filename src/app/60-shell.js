// ---- The shell ----

function render() {
  const root = document.documentElement
  root.dataset.theme = db.theme
  root.lang = db.lang
  for (const el of document.querySelectorAll('[data-i]')) {
    if (NOTE_SURFACE.contains(el)) continue
    const s = t(el.dataset.i)
    if (s !== undefined) el.textContent = s
  }
  $('#lang').textContent = String(db.lang).toUpperCase()
  $('#q').placeholder = t('search')
  $('#ttl').placeholder = t('title')
  $('#nt').placeholder = t('tdesc')
  $('#notes').hidden = tab !== 'notes'
  $('#tasks').hidden = tab !== 'tasks'
  $('#lib').hidden = tab !== 'lib'
  $('#vault').hidden = tab !== 'vault'
  for (const b of document.querySelectorAll('nav [data-tab]')) b.classList.toggle('on', b.dataset.tab === tab)
  drawCats()
  drawNotice()
  list()
}

function drawCats() {
  const all = `<button data-cat="all"${cat === 'all' ? ' class="on"' : ''}>${esc(t('all'))}</button>`
  $('#cats').innerHTML = all + db.cats.map(c =>
    `<button data-cat="${esc(c.id)}"${c.id === cat ? ' class="on"' : ''}>${esc(c.name)} ` +
    `<span data-dc="${esc(c.id)}">✕</span></button>`).join('')
}

// List items are kept per note and rebuilt only when what they show changes:
// re-parsing a thousand items on every search keystroke costs more than a frame.
const ITEMS = new Map()
// What an item shows of a title: laying out megabytes of one line held the window for a minute.
const ITEM_TITLE_MAX = 300

function itemFor(n) {
  let title = String(n.title || t('untitled'))
  if (title.length > ITEM_TITLE_MAX) title = title.slice(0, ITEM_TITLE_MAX - (/[\ud800-\udbff]/.test(title[ITEM_TITLE_MAX - 1]) ? 1 : 0))
  const on = n.id === cur
  const sig = title + '\u0000' + n.ts + '\u0000' + on
  let c = ITEMS.get(n.id)
  if (!c || c.sig !== sig) {
    const el = document.createElement('div')
    el.className = on ? 'it on' : 'it'
    el.dataset.n = n.id
    const small = document.createElement('small')
    small.textContent = n.ts ? fdt(n.ts) : ''
    el.append(title, small)
    c = { sig, el }
    ITEMS.set(n.id, c)
  }
  return c.el
}

// The list draws the first LIST_STEP matches, and the next ones as its end
// scrolls into view: taking a thousand items out of the page on one search
// keystroke holds WebKitGTK's main thread for longer than a frame.
const LIST_STEP = 200
let listMax = LIST_STEP
let listKey = ''

function list() {
  const q = $('#q').value.toLowerCase()
  const shown = db.notes.filter(n => !hid(n) && (cat === 'all' || n.cat === cat) && (!q || searchText(n).includes(q)))
  shown.sort((a, b) => (b.ts || 0) - (a.ts || 0))
  // Another search or category starts again from the top.
  if (q + '\u0000' + cat !== listKey) {
    listKey = q + '\u0000' + cat
    listMax = LIST_STEP
  }
  showItems(shown.slice(0, listMax).map(itemFor))
  if (ITEMS.size > db.notes.length + 64) {
    const ids = new Set(db.notes.map(n => n.id))
    for (const id of ITEMS.keys()) if (!ids.has(id)) ITEMS.delete(id)
  }
}

// Items already in place stay: a longer list only appends, a shorter one only drops its tail.
function showItems(els) {
  const box = $('#items')
  const kids = box.children
  let same = 0
  while (same < kids.length && same < els.length && kids[same] === els[same]) same++
  if (same === kids.length) box.append(...els.slice(same))
  else if (same === els.length) while (kids.length > same) box.lastElementChild.remove()
  else box.replaceChildren(...els)
}

function listMore() {
  const box = $('#items')
  if (box.children.length < listMax || box.scrollTop + box.clientHeight < box.scrollHeight - box.clientHeight) return
  listMax += LIST_STEP
  list()
}

// The shell's note opener keeps its short name; the browser's window.open is not used.
// eslint-disable-next-line no-redeclare
function open(id) {
  cur = id
  const n = cur_()
  const title = $('#ttl')
  title.value = n ? n.title || '' : ''
  // With no note open there is nothing to give a title to, as there is no surface to type in.
  title.readOnly = !n
  const ed = $('#ed')
  ed.innerHTML = n ? n.html || '' : ''
  ed.contentEditable = n ? 'true' : 'false'
  list()
}

function touch() {
  const n = cur_()
  if (!n) return
  n.title = $('#ttl').value
  n.html = noteMarkup()
  n.ts = Date.now()
  save()
  clearTimeout(listTimer)
  listTimer = setTimeout(() => list(), LIST_DELAY)
}

function newNote() {
  const c = cat === 'all' ? db.cats[0]?.id : cat
  if (!c) return
  const now = Date.now()
  const n = { id: uid(), cat: c, title: '', html: '', ts: now, cr: now }
  db.notes.push(n)
  save()
  open(n.id)
  $('#ttl').focus()
  render()
}

function removeWhere(arr, pred) {
  for (let i = arr.length - 1; i >= 0; i--) if (pred(arr[i])) arr.splice(i, 1)
}

async function selCat(id) {
  const c = db.cats.find(x => x.id === id)
  if (c && c.lk && !(await gate())) return
  cat = id
  tab = 'notes'
  render()
}

async function addCat() {
  const name = (await askText(t('catname')))?.trim()
  if (!name) return
  db.cats.push({ id: uid(), name })
  save()
  render()
}

async function delCat(id) {
  const c = db.cats.find(x => x.id === id)
  if (!c) return
  const k = db.notes.filter(n => n.cat === id).length
  if (c.lk && !(await gate())) return
  if (k > 0) {
    if (!(await ask(t('delc1').replace('{n}', k)))) return
    if (!(await ask(t('delc2')))) return
  } else if (!(await ask(t('confirm')))) {
    return
  }
  removeWhere(db.cats, x => x.id === id)
  removeWhere(db.notes, n => n.cat === id)
  cat = 'all'
  open(null)
  save()
  render()
}

function toggleTheme() {
  db.theme = db.theme === 'dark' ? 'light' : 'dark'
  save()
  render()
}

function toggleLang() {
  db.lang = db.lang === 'fr' ? 'en' : 'fr'
  save()
  render()
}

function showTab(name) {
  tab = name
  render()
}
