// Drawing objects as SVG markup, shared by the editor's canvas and the saved
// figure (`dsvg`). Markup is built as text: every attribute value and every text
// is escaped here, whatever the model reading let through.

const DRAW_NS = 'http://www.w3.org/2000/svg'
const DRAW_FONT = 'Segoe UI,Arial,sans-serif'
const DRAW_ESC = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' }
const EMPTY_DRAWING = `<svg xmlns="${DRAW_NS}" width="300" height="120" viewBox="0 0 300 120"></svg>`
const DRAW_SPREAD = 0.42
const DRAW_MARGIN = 14

// Shortest decimal form, at a hundredth of a unit.
const dNum = n => String(Math.round(n * 100) / 100 + 0)
const dEsc = s => String(s).replace(/[&<>"]/g, c => DRAW_ESC[c])

let drawMeasure = null
// The drawn width of one line of label text at size fs, in canvas units.
function labelWidth(line, fs) {
  if (!line) return 0
  if (!drawMeasure) drawMeasure = document.createElement('canvas').getContext('2d')
  drawMeasure.font = `${fs}px ${DRAW_FONT}`
  return drawMeasure.measureText(line).width
}

// Lines of text centred (or starting) at cx, their block centred vertically at cy.
function tsp(tx, cx, cy, fs, anchor = 'middle', fill = '#111') {
  const lines = String(tx).split('\n')
  const y = cy - (lines.length - 1) * fs * 0.6
  let s = `<text x="${dNum(cx)}" y="${dNum(y)}" font-size="${dNum(fs)}" font-family="${DRAW_FONT}" fill="${dEsc(fill)}" ` +
    `text-anchor="${anchor}" dominant-baseline="central">`
  lines.forEach((l, i) => { s += `<tspan x="${dNum(cx)}" dy="${i ? dNum(fs * 1.2) : 0}">${dEsc(l)}</tspan>` })
  return s + '</text>'
}

function normBox(o) {
  let { x, y, w, h } = o
  if (w < 0) { x += w; w = -w }
  if (h < 0) { y += h; h = -h }
  return { x, y, w, h }
}

function arrowHead(px, py, g, sw) {
  const l = 9 + 2 * sw
  const a = [px - l * Math.cos(g - DRAW_SPREAD), py - l * Math.sin(g - DRAW_SPREAD)]
  const b = [px - l * Math.cos(g + DRAW_SPREAD), py - l * Math.sin(g + DRAW_SPREAD)]
  return [[px, py], a, b]
}

function arrowHeads(o) {
  const g = Math.atan2(o.y2 - o.y1, o.x2 - o.x1)
  const heads = []
  if (o.ar >= 1) heads.push(arrowHead(o.x2, o.y2, g, o.sw))
  if (o.ar === 2) heads.push(arrowHead(o.x1, o.y1, g + Math.PI, o.sw))
  return heads
}

const drawPts = list => list.map(p => dNum(p[0]) + ',' + dNum(p[1])).join(' ')

// One object's markup.
function objSvg(o) {
  const paint = `stroke="${dEsc(o.s)}" stroke-width="${dNum(o.sw)}"`
  if (o.k === 'line') {
    let s = `<line x1="${dNum(o.x1)}" y1="${dNum(o.y1)}" x2="${dNum(o.x2)}" y2="${dNum(o.y2)}" ${paint}` +
      (o.dash ? ' stroke-dasharray="7 5"' : '') + '/>'
    for (const h of arrowHeads(o)) s += `<polygon points="${drawPts(h)}" fill="${dEsc(o.s)}"/>`
    if (o.tx) s += tsp(o.tx, (o.x1 + o.x2) / 2, (o.y1 + o.y2) / 2 - 12, o.fs)
    return s
  }
  if (o.k === 'pen') {
    return `<polyline points="${drawPts(o.p)}" fill="none" ${paint} stroke-linecap="round" stroke-linejoin="round"/>`
  }
  if (o.k === 'text') return tsp(o.tx, o.x, o.y, o.fs, 'start', o.s)
  const { x, y, w, h } = normBox(o)
  const shape = `fill="${dEsc(o.f)}" ${paint}`
  const cx = x + w / 2, cy = y + h / 2
  if (o.k === 'ell') return `<ellipse cx="${dNum(cx)}" cy="${dNum(cy)}" rx="${dNum(w / 2)}" ry="${dNum(h / 2)}" ${shape}/>` + tsp(o.tx, cx, cy, o.fs)
  if (o.k === 'dia') {
    return `<polygon points="${drawPts([[cx, y], [x + w, cy], [cx, y + h], [x, cy]])}" ${shape}/>` + tsp(o.tx, cx, cy, o.fs)
  }
  const rect = `<rect x="${dNum(x)}" y="${dNum(y)}" width="${dNum(w)}" height="${dNum(h)}"${o.k === 'rr' ? ' rx="12"' : ''} ${shape}/>`
  if (o.k !== 'ent') return rect + tsp(o.tx, cx, cy, o.fs)
  const hd = Math.min(30, h)
  const [title, ...fields] = o.tx.split('\n')
  let s = rect + `<rect x="${dNum(x)}" y="${dNum(y)}" width="${dNum(w)}" height="${dNum(hd)}" fill="${dEsc(o.s)}" stroke="${dEsc(o.s)}"/>` +
    tsp(title, cx, y + hd / 2, o.fs, 'middle', '#fff')
  fields.forEach((f, i) => { s += tsp(f, x + 10, y + hd + 14 + i * (o.fs + 6), o.fs - 1, 'start', '#111') })
  return s
}

// The box a block of label lines covers, as [left, top, right, bottom].
function labelBox(tx, cx, cy, fs, anchor) {
  const lines = String(tx).split('\n')
  const w = Math.max(...lines.map(l => labelWidth(l, fs)))
  const half = lines.length * fs * 0.6
  const left = anchor === 'start' ? cx : cx - w / 2
  return [left, cy - half, left + w, cy + half]
}

// Every drawExtent an object covers: its shape and its labels, measured.
function objBoxes(o) {
  if (o.k === 'line') {
    const b = [[Math.min(o.x1, o.x2), Math.min(o.y1, o.y2), Math.max(o.x1, o.x2), Math.max(o.y1, o.y2)]]
    for (const h of arrowHeads(o)) for (const [px, py] of h) b.push([px, py, px, py])
    if (o.tx) b.push(labelBox(o.tx, (o.x1 + o.x2) / 2, (o.y1 + o.y2) / 2 - 12, o.fs, 'middle'))
    return b
  }
  if (o.k === 'pen') {
    let l = Infinity, t = Infinity, r = -Infinity, btm = -Infinity
    for (const [px, py] of o.p) { l = Math.min(l, px); t = Math.min(t, py); r = Math.max(r, px); btm = Math.max(btm, py) }
    return [[l, t, r, btm]]
  }
  if (o.k === 'text') return [labelBox(o.tx, o.x, o.y, o.fs, 'start')]
  const { x, y, w, h } = normBox(o)
  const b = [[x, y, x + w, y + h]]
  if (o.k !== 'ent') {
    if (o.tx) b.push(labelBox(o.tx, x + w / 2, y + h / 2, o.fs, 'middle'))
    return b
  }
  const hd = Math.min(30, h)
  const [title, ...fields] = o.tx.split('\n')
  if (title) b.push(labelBox(title, x + w / 2, y + hd / 2, o.fs, 'middle'))
  fields.forEach((f, i) => { if (f) b.push(labelBox(f, x + 10, y + hd + 14 + i * (o.fs + 6), o.fs - 1, 'start')) })
  return b
}

// The drawing as it is saved in the note: exactly as large as what it holds, plus a margin.
function dsvg(list) {
  if (!list.length) return EMPTY_DRAWING
  let l = Infinity, t = Infinity, r = -Infinity, b = -Infinity
  let body = ''
  for (const o of list) {
    const g = (o.sw === undefined ? 2 : o.sw)
    for (const [a, c, d, e] of objBoxes(o)) {
      l = Math.min(l, a - g); t = Math.min(t, c - g); r = Math.max(r, d + g); b = Math.max(b, e + g)
    }
    body += objSvg(o)
  }
  l -= DRAW_MARGIN; t -= DRAW_MARGIN; r += DRAW_MARGIN; b += DRAW_MARGIN
  const w = Math.round(r - l), h = Math.round(b - t)
  return `<svg xmlns="${DRAW_NS}" width="${w}" height="${h}" viewBox="${Math.round(l)} ${Math.round(t)} ${w} ${h}">${body}</svg>`
}
