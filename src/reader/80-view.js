// ---- The reader: opening, drawing PDF pages and showing sections ----

addL({
  back: ['← Library', '← Bibliothèque'],
  v_back: ['Back to library', 'Retour à la bibliothèque'],
  v_toc: ['Table of contents (T)', 'Table des matières (T)'],
  notoc: ['No table of contents in this book.', 'Ce livre n’a pas de table des matières.'],
  v_prev: ['Previous page', 'Page précédente'],
  v_next: ['Next page (→ or ↓ at the end of the page)', 'Page suivante (→ ou ↓ en bas de page)'],
  v_zout: ['Zoom out (Ctrl+−)', 'Zoom arrière (Ctrl+−)'],
  v_zin: ['Zoom in (Ctrl++)', 'Zoom avant (Ctrl++)'],
  v_fitw: ['Fit width', 'Ajuster à la largeur'],
  v_fitp: ['Fit page', 'Ajuster à la page'],
  v_rot: ['Rotate', 'Pivoter'],
  v_night: ['Night mode', 'Mode nuit'],
  v_search: ['Search in book (Ctrl+F)', 'Chercher dans le livre (Ctrl+F)'],
  v_mark: ['Bookmark this page (Ctrl+D)', 'Marquer cette page (Ctrl+D)'],
  v_panel: ['Highlights & bookmarks', 'Surlignages et signets'],
  v_fs: ['Full screen (Ctrl+L)', 'Plein écran (Ctrl+L)'],
})

// Virtual page of a reflowable book, in characters.
const PG = 1800
const SC_MIN = 0.4, SC_MAX = 4, SC_STEP = 0.2
const FONT = 18, FONT_MIN = 12, FONT_MAX = 34, FONT_STEP = 2
const PROG_DELAY = 250
const PROG_SAVE = 1500
const WHEEL_GAP = 500

// PDF zoom, kept across books until the page reloads.
let sc = 1.3
// Reader state while a book is open: see openBook. `panel`, `query`, `results`
// and `stoken` belong to highlights, bookmarks and search.
let rd = null
let openSeq = 0

const vq = sel => $viewer.querySelector(sel)

async function openBook(id) {
  const b = normBooks().find(x => x.id === id)
  if (!b) return
  const my = ++openSeq
  let doc
  try {
    doc = b.fmt === 'pdf' ? await loadPdf(b.path) : await loadRf(b)
  } catch (e) {
    toast(errorText(e))
    if (!book) lib()
    return
  }
  // A later opening (a double click, open-with) won meanwhile.
  if (my !== openSeq) {
    if (b.fmt === 'pdf') doc.destroy()
    return
  }
  if (book) closeBook()
  book = b
  const kind = b.fmt === 'pdf' ? 'pdf' : 'rf'
  rd = {
    kind, doc, unit: 1, count: 0, rot: 0, token: 0, drawn: 0, task: null, cum: [0], toc: [], path: '', urls: [],
    bottom: false, pos: null, font: FONT, wheelAt: 0, saveT: 0, scrollT: 0, closed: false,
    panel: null, query: '', results: [], stoken: 0, folded: null,
  }
  buildViewer(kind)
  $shelf.hidden = true
  $viewer.hidden = false
  if (kind === 'pdf') {
    rd.count = doc.numPages
    b.total = rd.count
    rd.unit = Math.min(Math.max(1, b.page || 1), rd.count)
    drawPdf()
    const r = rd
    doc.getOutline().then(o => { if (rd === r) r.toc = flatOutline(o || []) }, () => {})
  } else {
    rd.count = doc.n
    for (let i = 0; i < doc.n; i++) rd.cum.push(rd.cum[i] + doc.txt[i].length)
    b.total = Math.max(1, Math.ceil(rd.cum[doc.n] / PG))
    rd.toc = doc.toc.map(e => ({ title: e.t, u: e.u, f: e.f, d: e.d }))
    const u = Math.min(Math.max(0, b.u || 0), Math.max(0, doc.n - 1))
    showCh(u, undefined, b.sf || 0)
  }
  if ((b.cv === undefined || b.cv === '') && !tried.has(b.id)) coverFor(b)
}

function flatOutline(items, d = 0, out = []) {
  for (const it of items) {
    if (out.length >= TOC_MAX || d > TOC_DEPTH) break
    out.push({ title: oneLine(it.title), dest: it.dest, d })
    if (it.items && it.items.length) flatOutline(it.items, d + 1, out)
  }
  return out
}

function closeBook() {
  if (!rd) return
  const r = rd
  saveProg()
  r.closed = true
  r.token++
  r.stoken++
  unmarkQ()
  clearTimeout(r.saveT)
  clearTimeout(r.scrollT)
  if (r.kind === 'pdf') {
    if (r.task) r.task.cancel()
    r.doc.destroy()
  }
  for (const u of r.urls) URL.revokeObjectURL(u)
  r.urls = []
  if (document.body.classList.contains('fs')) fsToggle()
  rd = null
  book = null
  $viewer.hidden = true
  $viewer.replaceChildren()
  $shelf.hidden = false
  save()
  lib()
}

function buildViewer(kind) {
  const pdf = kind === 'pdf'
  const btn = (v, label, tip) => `<button data-v="${v}" title="${esc(t(tip))}">${esc(label)}</button>`
  $viewer.className = kind
  $viewer.innerHTML = `<div class="vbar nofocus">${btn('back', t('back'), 'v_back')}${btn('toc', '☰', 'v_toc')}` +
    `${btn('prev', '◀', 'v_prev')}<input id="vpg" type="number" min="1"><span id="vcount"></span>` +
    `${btn('next', '▶', 'v_next')}${btn('zout', '−', 'v_zout')}${btn('zin', '+', 'v_zin')}` +
    (pdf ? btn('fitw', '↔', 'v_fitw') + btn('fitp', '⛶', 'v_fitp') + btn('rot', '⟳', 'v_rot') : '') +
    `${btn('night', '🌙', 'v_night')}${btn('search', '🔎', 'v_search')}${btn('mark', '🔖', 'v_mark')}` +
    `${btn('panel', '🖍', 'v_panel')}${btn('fs', '⤢', 'v_fs')}</div>` +
    `<div class="vrow"><div id="vtoc" class="vpanel" hidden></div><div id="vpage">` +
    (pdf ? '<div id="vwrap"><canvas id="vcan"></canvas><div id="vtext" class="textLayer"></div><div id="vhl"></div></div>'
      : `<article id="vsec" style="font-size:${FONT}px"></article>`) +
    '</div><div id="vside" class="vpanel" hidden></div></div><div id="vsel" class="nofocus" hidden></div>'
  const pg = vq('#vpage')
  pg.addEventListener('wheel', ev => wheel(ev), { passive: false })
  pg.addEventListener('mouseup', () => selUp())
  pg.addEventListener('scroll', () => {
    if (!rd) return
    selHide()
    clearTimeout(rd.scrollT)
    rd.scrollT = setTimeout(() => prog(), PROG_DELAY)
  })
  // Any link press inside a book stays in the page: the click row decides what it does.
  pg.addEventListener('auxclick', ev => { if (ev.target.closest('a')) ev.preventDefault() })
  vq('#vpg').addEventListener('change', ev => goNum(parseInt(ev.target.value, 10)))
}

function showCount() {
  const c = vq('#vcount')
  if (c) c.textContent = '/ ' + (rd.kind === 'pdf' ? rd.count : book.total)
}

async function drawPdf() {
  const r = rd, my = ++r.token
  const page = await r.doc.getPage(r.unit).catch(() => null)
  if (!page || my !== r.token) return
  const rot = (page.rotate + r.rot) % 360
  const vp = page.getViewport({ scale: sc, rotation: rot })
  const pvp = page.getViewport({ scale: sc * (window.devicePixelRatio || 1), rotation: rot })
  if (r.task) r.task.cancel()
  const can = vq('#vcan'), wrap = vq('#vwrap')
  can.width = Math.floor(pvp.width)
  can.height = Math.floor(pvp.height)
  for (const e of [can, wrap]) {
    e.style.width = vp.width + 'px'
    e.style.height = vp.height + 'px'
  }
  const task = r.task = page.render({ canvasContext: can.getContext('2d'), viewport: pvp })
  try {
    await task.promise
  } catch {
    return
  }
  if (my !== r.token) return
  r.drawn = my
  const tl = vq('#vtext')
  tl.replaceChildren()
  tl.style.setProperty('--scale-factor', sc)
  tl.style.width = vp.width + 'px'
  tl.style.height = vp.height + 'px'
  book.page = r.unit
  book.max = Math.max(book.max || 0, r.unit)
  vq('#vpg').value = r.unit
  showCount()
  const pg = vq('#vpage')
  pg.scrollTop = r.bottom ? pg.scrollHeight : 0
  r.bottom = false
  drawHl()
  prog()
  save()
  try {
    const pdf = await pdfjs()
    await new pdf.TextLayer({ textContentSource: page.streamTextContent(), container: tl, viewport: vp }).render()
  } catch {
    // The page stays readable without its text layer.
    return
  }
  if (my === r.token && rd === r && r.query) markQ()
}

function goPdf(n) {
  if (!rd || rd.kind !== 'pdf' || !Number.isInteger(n) || n < 1 || n > rd.count) return
  rd.unit = n
  drawPdf()
}

async function showCh(i, frag, frac) {
  const r = rd, my = ++r.token
  r.unit = i
  const c = await r.doc.ch(i)
  if (my !== r.token) return
  const body = clean(c.h)
  await fixImgs(body, c.path, r.doc, url => r.closed ? URL.revokeObjectURL(url) : r.urls.push(url))
  if (my !== r.token) return
  r.path = c.path
  const sec = vq('#vsec')
  sec.replaceChildren(...body.childNodes)
  fitPicture(sec)
  applyHl()
  showCount()
  const pg = vq('#vpage')
  let target = null
  if (frag) {
    try { target = sec.querySelector('#' + CSS.escape(BOOK_ID + frag)) } catch { target = null }
  }
  if (target) target.scrollIntoView()
  else if (r.bottom) pg.scrollTop = pg.scrollHeight
  else if (frac) pg.scrollTop = frac * (pg.scrollHeight - pg.clientHeight)
  else pg.scrollTop = 0
  // The fraction asked for, while the scroll stays where it put us: scroll
  // offsets are rounded, and a virtual page must start exactly where asked.
  r.pos = !target && !r.bottom && frac ? { top: pg.scrollTop, f: Math.min(1, frac) } : null
  r.bottom = false
  if (r.query) markQ()
  prog()
}

// A section that holds only a picture (a cover, a title page) shows it whole in
// the reading area, as the picture alone: its empty wrappers would only push it down.
function fitPicture(sec) {
  const pics = sec.querySelectorAll('img, svg')
  const pic = pics[0]
  const text = [...sec.querySelectorAll('*')].some(e => e.namespaceURI === XHTML_NS &&
    [...e.childNodes].some(n => n.nodeType === 3 && /\S/.test(n.data)))
  const only = pics.length === 1 && !text && ![...sec.childNodes].some(n => n.nodeType === 3 && /\S/.test(n.data))
  sec.classList.toggle('pic', only)
  if (only) sec.replaceChildren(pic)
}

// Scroll fraction of the page area, 0 … 1.
function frac() {
  const pg = vq('#vpage')
  if (!pg) return 0
  if (rd && rd.pos && rd.pos.top === pg.scrollTop) return rd.pos.f
  return pg.scrollTop / Math.max(1, pg.scrollHeight - pg.clientHeight)
}

function curVP() {
  const len = rd.cum[rd.unit + 1] - rd.cum[rd.unit]
  return Math.min(book.total, Math.floor((rd.cum[rd.unit] + frac() * len) / PG) + 1)
}

function goVP(n) {
  if (!rd || rd.kind !== 'rf' || !Number.isFinite(n)) return
  const target = (Math.max(1, Math.floor(n)) - 1) * PG
  let s = 0
  while (s < rd.count - 1 && rd.cum[s + 1] <= target) s++
  return showCh(s, undefined, Math.min(1, (target - rd.cum[s]) / Math.max(1, rd.cum[s + 1] - rd.cum[s])))
}

function goNum(n) {
  if (!rd) return
  if (rd.kind === 'pdf') return goPdf(n)
  return goVP(n)
}

function prog() {
  if (!rd) return
  if (rd.kind === 'rf') {
    book.page = curVP()
    book.max = Math.max(book.max || 0, book.page)
    vq('#vpg').value = book.page
  }
  saveProg()
  clearTimeout(rd.saveT)
  rd.saveT = setTimeout(() => save(), PROG_SAVE)
}

function saveProg() {
  if (!rd || rd.kind !== 'rf' || !book) return
  book.u = rd.unit
  book.sf = Math.round(frac() * 1e4) / 1e4
}
