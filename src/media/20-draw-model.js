// The drawing model: its kinds, defaults and limits, and the reading of a stored
// model. A model comes back through paste, restore and backups: every field is
// checked and bounded here, once, before the editor or the renderer sees it.

const DW = 1000
const DH = 560
const BOX_KINDS = ['rect', 'rr', 'ell', 'dia', 'ent']
const DRAW_KINDS = [...BOX_KINDS, 'line', 'pen', 'text']
const DRAW_SW = [1, 2, 3, 5]
const DRAW_FS = [11, 12, 14, 18, 24, 32]
// Bounds on what one drawing may hold; beyond them the rest is left out.
const DRAW_MAX_OBJECTS = 5000
const DRAW_MAX_POINTS = 5000
const DRAW_MAX_LABEL = 2000
const HEX6_RE = /^#[0-9a-f]{6}$/i
const HEX3_RE = /^#[0-9a-f]{3}$/i
// Control characters other than tab and line feed cannot appear in XML text.
// eslint-disable-next-line no-control-regex
const XML_BAD_RE = /[\u0000-\u0008\u000b-\u001f\u007f\ufffe\uffff]|[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/g

const dClamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v))
const tenth = v => Math.round(v * 10) / 10

// A finite number within [lo, hi], rounded to 0.1; `def` when there is none.
function drawNum(v, lo, hi, def) {
  const n = typeof v === 'number' ? v : typeof v === 'string' && v.trim() ? Number(v) : NaN
  return Number.isFinite(n) ? tenth(dClamp(n, lo, hi)) : def
}

function drawColour(v, def, noneOk) {
  if (noneOk && v === 'none') return 'none'
  if (typeof v !== 'string') return def
  if (HEX6_RE.test(v)) return v.toLowerCase()
  if (HEX3_RE.test(v)) return ('#' + v[1] + v[1] + v[2] + v[2] + v[3] + v[3]).toLowerCase()
  return def
}

// Label text: XML-safe, line feeds for line breaks, at most DRAW_MAX_LABEL code points.
function drawLabel(v) {
  const s = typeof v === 'string' ? v : typeof v === 'number' && Number.isFinite(v) ? String(v) : ''
  const clean = s.replace(/\r\n?/g, '\n').replace(XML_BAD_RE, '')
  const cps = Array.from(clean)
  return cps.length > DRAW_MAX_LABEL ? cps.slice(0, DRAW_MAX_LABEL).join('') : clean
}

function nearestOf(list, v, def) {
  const n = typeof v === 'number' && Number.isFinite(v) ? v : def
  return list.reduce((a, b) => Math.abs(b - n) < Math.abs(a - n) ? b : a)
}

// One stored object as the editor uses it, or null when it is no drawing object.
function readDrawObject(o) {
  if (!o || typeof o !== 'object' || Array.isArray(o) || !DRAW_KINDS.includes(o.k)) return null
  const k = o.k
  const s = drawColour(o.s, '#1e293b', false)
  const sw = nearestOf(DRAW_SW, o.sw, 2)
  const fs = drawNum(o.fs, 8, 72, 14)
  if (k === 'pen') {
    const p = []
    for (const q of Array.isArray(o.p) ? o.p : []) {
      if (p.length >= DRAW_MAX_POINTS) break
      if (!Array.isArray(q) || q.length < 2) continue
      const x = drawNum(q[0], 0, DW, NaN), y = drawNum(q[1], 0, DH, NaN)
      if (!Number.isNaN(x) && !Number.isNaN(y)) p.push([x, y])
    }
    return p.length ? { k, p, s, sw, fs } : null
  }
  if (k === 'line') {
    const line = { k, x1: drawNum(o.x1, 0, DW, 0), y1: drawNum(o.y1, 0, DH, 0), x2: drawNum(o.x2, 0, DW, 0),
      y2: drawNum(o.y2, 0, DH, 0), s, sw, fs, ar: [0, 1, 2].includes(o.ar) ? o.ar : 0 }
    if (o.dash === true) line.dash = true
    const tx = drawLabel(o.tx)
    if (tx) line.tx = tx
    return line
  }
  if (k === 'text') {
    const text = { k, x: drawNum(o.x, 0, DW, 0), y: drawNum(o.y, 0, DH, 0), tx: drawLabel(o.tx), fs, s }
    if (o.sw !== undefined) text.sw = sw
    return text
  }
  let x = drawNum(o.x, -DW, DW, 0), y = drawNum(o.y, -DH, DH, 0)
  let w = drawNum(o.w, -DW, DW, 0), h = drawNum(o.h, -DH, DH, 0)
  if (w < 0) { x += w; w = -w }
  if (h < 0) { y += h; h = -h }
  x = dClamp(x, 0, DW)
  y = dClamp(y, 0, DH)
  return { k, x, y, w: tenth(Math.min(w, DW - x)), h: tenth(Math.min(h, DH - y)), tx: drawLabel(o.tx),
    f: drawColour(o.f, '#ffffff', true), s, sw, fs }
}

// The object list of a stored model, and whether anything of it had to be left out.
// An unreadable model gives an empty list with `bad` set.
function readDraw(model) {
  const list = model && typeof model === 'object' && Array.isArray(model.o) ? model.o : null
  if (!list) return { o: [], bad: model !== undefined && model !== null }
  const o = []
  let bad = list.length > DRAW_MAX_OBJECTS
  for (const item of list.slice(0, DRAW_MAX_OBJECTS)) {
    const r = readDrawObject(item)
    if (r) o.push(r)
    else bad = true
  }
  return { o, bad }
}
