// ---- Highlights and bookmarks: records, the selection bar, drawing and wrapping ----

addL({
  h_note: ['Copy to a note', 'Copier dans une note'],
})

// Colour key → stored colour (alpha 0x99).
const HC = { y: '#fde04799', g: '#86efac99', b: '#93c5fd99', r: '#fca5a599' }
const HC_VALUES = new Set(Object.values(HC))
const SEL_DELAY = 10
// How far from its stored place a highlight's text is looked for when the section changed.
const HL_DRIFT = 2000
// Text never goes straight into these: a mark between rows or items breaks the section.
const NO_TEXT = new Set(['table', 'thead', 'tbody', 'tfoot', 'tr', 'colgroup', 'col', 'ul', 'ol', 'dl', 'select',
  'optgroup', 'ruby', 'hgroup'])

// Highlights of the open book that can be shown: records come back through restores
// and older versions, so each one is checked and shown in a safe form or skipped.
function hlList(b = book) {
  if (!b || !Array.isArray(b.hl)) return []
  const out = []
  for (const h of b.hl) {
    const v = hlValid(h)
    if (v) out.push(v)
  }
  return out
}

const isUnit = u => Number.isInteger(u) && u >= 0
const clamp01 = v => Math.min(1, Math.max(0, v))

function hlValid(h) {
  if (!h || typeof h !== 'object' || typeof h.id !== 'string' || !isUnit(h.u)) return null
  const v = { id: h.id, u: h.u, pg: Number.isInteger(h.pg) && h.pg > 0 ? h.pg : 1, t: typeof h.t === 'string' ? h.t : '',
    ts: Number.isFinite(h.ts) ? h.ts : 0, c: HC_VALUES.has(h.c) ? h.c : HC.y, rec: h }
  if (Array.isArray(h.r)) {
    const r = []
    for (const q of h.r) {
      if (!Array.isArray(q) || q.length !== 4 || !q.every(Number.isFinite)) return null
      const [x, y] = [clamp01(q[0]), clamp01(q[1])]
      r.push([x, y, Math.min(clamp01(q[2]), 1 - x), Math.min(clamp01(q[3]), 1 - y)])
    }
    if (!r.length) return null
    v.r = r
  } else if (Array.isArray(h.o)) {
    const [s, e] = h.o
    if (h.o.length !== 2 || !Number.isInteger(s) || !Number.isInteger(e) || s < 0 || e <= s) return null
    v.o = [s, e]
  } else {
    return null
  }
  return v
}

function bmList(b = book) {
  if (!b || !Array.isArray(b.bm)) return []
  return b.bm.filter(m => m && typeof m === 'object' && typeof m.id === 'string' && isUnit(m.u) &&
    Number.isInteger(m.pg) && m.pg > 0)
}

// ---- Selections ----

const selRoot = () => rd && vq(rd.kind === 'pdf' ? '#vtext' : '#vsec')

// The current selection as a highlight record without colour, or nothing.
function selInfo() {
  const root = selRoot()
  const sel = getSelection()
  if (!root || !sel || sel.isCollapsed || !sel.rangeCount) return null
  const range = sel.getRangeAt(0)
  if (!root.contains(range.startContainer) || !root.contains(range.endContainer)) return null
  const text = oneLine(sel.toString())
  if (!text) return null
  if (rd.kind === 'pdf') {
    const box = vq('#vwrap').getBoundingClientRect()
    if (box.width < 1 || box.height < 1) return null
    const r = []
    for (const q of range.getClientRects()) {
      if (q.width <= 1 || q.height <= 1) continue
      const shown = [(q.left - box.left) / box.width, (q.top - box.top) / box.height, q.width / box.width, q.height / box.height]
      r.push(turnRect(shown, (360 - rd.rot) % 360).map(n => Math.round(clamp01(n) * 1e4) / 1e4))
    }
    if (!r.length) return null
    return { u: rd.unit, pg: rd.unit, t: text, r }
  }
  const before = document.createRange()
  before.setStart(root, 0)
  before.setEnd(range.startContainer, range.startOffset)
  const s = before.toString().length
  const e = s + range.toString().length
  if (e <= s) return null
  return { u: rd.unit, pg: vpOf(rd.unit, s), t: text, o: [s, e] }
}

const vpOf = (u, o) => Math.min(book.total, Math.floor((rd.cum[u] + o) / PG) + 1)

// A rectangle of page fractions turned clockwise by deg (0, 90, 180, 270) with the page.
function turnRect([x, y, w, h], deg) {
  if (deg === 90) return [1 - y - h, x, h, w]
  if (deg === 180) return [1 - x - w, 1 - y - h, w, h]
  if (deg === 270) return [y, 1 - x - w, h, w]
  return [x, y, w, h]
}

function selTb() {
  const bar = vq('#vsel')
  if (!bar) return
  const info = selInfo()
  if (!info) {
    bar.hidden = true
    return
  }
  if (!bar.childElementCount) {
    for (const [k, c] of Object.entries(HC)) {
      const b = bkEl('button', '', '🖍')
      b.dataset.hc = k
      b.style.background = c
      bar.append(b)
    }
    const n = bkEl('button', '', '📝')
    n.dataset.sn = ''
    bar.append(n)
  }
  bar.lastElementChild.title = t('h_note')
  const r = getSelection().getRangeAt(0).getBoundingClientRect()
  bar.style.left = Math.max(8, r.left) + 'px'
  bar.style.top = Math.max(8, r.top - 42) + 'px'
  bar.hidden = false
}

function selHide() {
  const bar = rd && vq('#vsel')
  if (bar) bar.hidden = true
}

function selUp() {
  setTimeout(() => { if (rd) selTb() }, SEL_DELAY)
}

// ---- Adding, showing and removing highlights ----

function hlAdd(key) {
  const info = rd && selInfo()
  if (!info) return
  const h = { id: uid(), ...info, ts: Date.now(), c: HC[key] || HC.y }
  if (!Array.isArray(book.hl)) book.hl = []
  book.hl.push(h)
  getSelection().removeAllRanges()
  selHide()
  save()
  if (rd.kind === 'pdf') drawHl()
  else wrapOff(vq('#vsec'), h)
  panel()
}

function drawHl() {
  const layer = rd && rd.kind === 'pdf' && vq('#vhl')
  if (!layer) return
  const boxes = []
  for (const h of hlList()) {
    if (h.u !== rd.unit) continue
    for (const q of h.r || []) {
      const [x, y, w, hh] = turnRect(q, rd.rot)
      const d = document.createElement('div')
      d.style.cssText = `left:${x * 100}%;top:${y * 100}%;width:${w * 100}%;height:${hh * 100}%;background:${h.c}`
      d.dataset.h = h.id
      boxes.push(d)
    }
  }
  layer.replaceChildren(...boxes)
}

// Text nodes under root with their offsets from the root's start, in document order.
function textNodes(root) {
  const out = []
  const w = document.createTreeWalker(root, NodeFilter.SHOW_TEXT)
  let at = 0
  for (let n = w.nextNode(); n; n = w.nextNode()) {
    out.push({ n, s: at })
    at += n.data.length
  }
  return { nodes: out, length: at }
}

// Only text inside an HTML element that may hold text takes a mark.
function markable(n) {
  const p = n.parentNode
  return p && p.namespaceURI === XHTML_NS && !NO_TEXT.has(p.localName) && /\S/.test(n.data)
}

// Wraps highlights (sorted by start, offsets checked) in one sweep over the text nodes.
function wrapAll(root, list) {
  if (!list.length) return
  const { nodes } = textNodes(root)
  let next = 0
  const active = []
  const jobs = []
  for (const { n, s } of nodes) {
    const e = s + n.data.length
    while (next < list.length && list[next].o[0] < e) active.push(list[next++])
    for (let i = active.length - 1; i >= 0; i--) if (active[i].o[1] <= s) active.splice(i, 1)
    const here = active.filter(h => h.o[0] < e && h.o[1] > s)
    if (here.length && markable(n)) jobs.push({ n, s, here })
  }
  for (const { n, s, here } of jobs) wrapNode(n, s, here)
}

// Splits one text node at every highlight boundary; each covered piece goes into
// nested marks, one per highlight covering it.
function wrapNode(n, s, here) {
  const len = n.data.length
  const cuts = new Set([0, len])
  for (const h of here) {
    cuts.add(Math.max(0, h.o[0] - s))
    cuts.add(Math.min(len, h.o[1] - s))
  }
  const points = [...cuts].sort((a, b) => a - b)
  const frag = document.createDocumentFragment()
  for (let i = 0; i + 1 < points.length; i++) {
    const a = points[i], b = points[i + 1]
    const piece = document.createTextNode(n.data.slice(a, b))
    let top = piece
    for (const h of here) {
      if (h.o[0] - s > a || h.o[1] - s < b || !/\S/.test(piece.data)) continue
      const m = document.createElement('mark')
      m.dataset.h = h.id
      m.style.background = h.c
      m.append(top)
      top = m
    }
    frag.append(top)
  }
  n.replaceWith(frag)
}

// Text compared without its white space: a selection's text has line breaks
// between blocks that the section's text nodes may not have, and the other way round.
const bare = s => s.replace(/\s+/g, '')

// A highlight's offsets in the section as it reads now: where it was, or the
// nearest place its text moved to (a sanitiser may have changed the section).
function placeHl(h, text) {
  const [s, e] = h.o
  if (e <= text.length && bare(text.slice(s, e)) === bare(h.t)) return h.o
  if (!bare(h.t)) return null
  const pat = new RegExp([...bare(h.t)].map(c => c.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')).join('\\s*'), 'g')
  const from = Math.max(0, s - HL_DRIFT)
  pat.lastIndex = from
  let best = null
  for (let m = pat.exec(text); m && m.index <= e + HL_DRIFT; m = pat.exec(text)) {
    if (!best || Math.abs(m.index - s) < Math.abs(best[0] - s)) best = [m.index, m.index + m[0].length]
    pat.lastIndex = m.index + 1
  }
  return best
}

function wrapOff(root, h) {
  const v = hlValid(h)
  if (!root || !v || !v.o) return
  const o = placeHl(v, root.textContent)
  if (o) wrapAll(root, [{ ...v, o }])
}

function applyHl() {
  const root = rd && rd.kind === 'rf' && vq('#vsec')
  if (!root) return
  const mine = hlList().filter(h => h.u === rd.unit && h.o)
  if (!mine.length) return
  const text = root.textContent
  const placed = []
  for (const h of mine) {
    const o = placeHl(h, text)
    if (o) placed.push({ ...h, o })
  }
  placed.sort((a, b) => a.o[0] - b.o[0])
  wrapAll(root, placed)
}

// Takes one highlight's marks out of the section, keeping its text where it was.
function unwrapHl(root, id) {
  const parents = new Set()
  for (const m of root.querySelectorAll('mark[data-h="' + CSS.escape(id) + '"]')) {
    parents.add(m.parentNode)
    m.replaceWith(...m.childNodes)
  }
  for (const p of parents) p.normalize()
}

function hlRemove(id) {
  if (!book || !Array.isArray(book.hl)) return
  removeWhere(book.hl, h => h && h.id === id)
  save()
  if (rd.kind === 'pdf') drawHl()
  else unwrapHl(vq('#vsec'), id)
  panel()
}

// ---- Bookmarks ----

function curPage() {
  return rd.kind === 'pdf' ? rd.unit : curVP()
}

function bmLabel(pg) {
  if (rd.kind === 'rf') {
    let last = null
    for (const e of rd.toc) if (e.u <= rd.unit) last = e
    if (last && last.title) return last.title
  }
  return t('pages') + ' ' + pg
}

function bmToggle() {
  if (!rd) return
  const pg = curPage()
  if (!Array.isArray(book.bm)) book.bm = []
  const had = book.bm.findIndex(m => m && m.pg === pg)
  if (had >= 0) {
    book.bm.splice(had, 1)
    toast('🔖 ✕')
  } else {
    book.bm.push({ id: uid(), u: rd.unit, pg, l: bmLabel(pg), ts: Date.now() })
    toast('🔖 ' + t('pages') + ' ' + pg)
  }
  save()
  panel()
}

function bmRemove(id) {
  if (!book || !Array.isArray(book.bm)) return
  removeWhere(book.bm, m => m && m.id === id)
  save()
  panel()
}
