// Charts: the model {t, title, rows}, reading numbers (`num`), axis ticks (`nice`),
// labels (`fm`, `cut`), the drawing `chartSvg` for the six kinds, the dialog
// `openChart` with its grid and live preview, `chartFromTable`, and the command E.chart.
// Uses the figure machinery (modal, putFig, editing, writeTarget, restoreCaret),
// the drawing's escaping (dEsc, XML_BAD_RE) and table import (readTable, csvParse,
// TABLE_MAX_ROWS, TABLE_MAX_COLS). Adds the table bar's chart button (TB_MORE.ch).

const CHART_TYPES = ['line', 'bar', 'barh', 'hist', 'candle', 'pie']
const PAL = ['#4f46e5', '#f59e0b', '#10b981', '#ef4444', '#06b6d4', '#a855f7', '#84cc16', '#f97316']
const SAMPLE = [['', 'Sales', 'Costs'], ['Jan', '12', '8'], ['Feb', '19', '11'], ['Mar', '14', '9'], ['Apr', '22', '13']]
const CHART_W = 640
const CHART_H = 380
const CHART_L = 62
const CHART_R = 622
const CHART_FONT = 'Segoe UI,Arial,sans-serif'
// Ticks made past this count (or below float precision) fall back to the two bounds.
const NICE_MAX_TICKS = 50
// What one stored cell and title may hold; longer texts are cut.
const CHART_MAX_CELL = 1000
const CHART_MAX_TITLE = 300
const NUM_RE = /^[+-]?\d+(?:\.\d*)?(?:[eE][+-]?\d+)?/

// The open chart dialog's state {t, title, rows}, or null.
let chs = null

// Reading

// The number a cell holds, or null: "1,5" is 1.5, "1 234,5" is 1234.5; 1e999 holds none.
function num(s) {
  if (typeof s === 'number') return Number.isFinite(s) ? s : null
  if (typeof s !== 'string') return null
  const m = NUM_RE.exec(s.replace(/\s+/g, '').replace(',', '.'))
  if (!m) return null
  const v = Number(m[0])
  return Number.isFinite(v) ? v : null
}

// Text with what XML cannot hold removed, at most n code points.
function chartText(v, n) {
  const s = typeof v === 'string' ? v : typeof v === 'number' && Number.isFinite(v) ? String(v) : typeof v === 'boolean' ? String(v) : ''
  const clean = s.replace(XML_BAD_RE, '')
  if (clean.length <= n) return clean
  const cps = Array.from(clean)
  return cps.length > n ? cps.slice(0, n).join('') : clean
}

// Every row padded with empty cells to the longest (at least one cell).
function chartRect(rows) {
  let w = 1
  for (const r of rows) w = Math.max(w, r.length)
  return rows.map(r => r.length < w ? r.concat(new Array(w - r.length).fill('')) : r)
}

// A stored model as the dialog uses it; rows come back through paste and restore.
function readChart(model) {
  const m = model && typeof model === 'object' && !Array.isArray(model) ? model : null
  const list = m && Array.isArray(m.rows) ? m.rows : null
  if (!list) return { t: 'bar', title: '', rows: SAMPLE.map(r => r.slice()), bad: model !== undefined && model !== null }
  const rows = list.slice(0, TABLE_MAX_ROWS).map(r => Array.isArray(r) ? r.slice(0, TABLE_MAX_COLS).map(c => chartText(c, CHART_MAX_CELL)) : [])
  return { t: CHART_TYPES.includes(m.t) ? m.t : 'line', title: chartText(m.title, CHART_MAX_TITLE), rows: chartRect(rows.length ? rows : [['']]), bad: false }
}

// Body rows, categories, series and every present value.
function chartData(rows) {
  const cell = (r, j) => {
    const v = Array.isArray(r) ? r[j] : undefined
    return typeof v === 'string' ? v : chartText(v, CHART_MAX_CELL)
  }
  const head = Array.isArray(rows[0]) ? rows[0] : []
  const body = rows.slice(1).filter(r => Array.isArray(r) && r.some((_, j) => cell(r, j).trim() !== ''))
  const cats = body.map(r => cell(r, 0))
  const series = []
  for (let j = 1; j < head.length; j++) series.push({ name: cell(head, j) || 'S' + j, v: body.map(r => num(cell(r, j))) })
  const all = []
  for (const s of series) for (const v of s.v) if (v !== null) all.push(v)
  return { body, cats, series, all, cell }
}

// Axis ticks

const finiteOr = (v, d) => Number.isFinite(v) ? v : v === Infinity ? Number.MAX_VALUE : v === -Infinity ? -Number.MAX_VALUE : d
// Where v lies between a and b, as a fraction; halves keep far-apart bounds from overflowing.
function chartFrac(v, a, b) {
  const f = (v / 2 - a / 2) / (b / 2 - a / 2)
  return Number.isFinite(f) ? f : 0
}
const r10 = v => Math.round(v * 1e10) / 1e10

// Ticks for [a, b], computed by index: adding the step again and again stops moving
// below float precision. Always at least two distinct, finite ticks.
function nice(a, b) {
  a = finiteOr(a, 0)
  b = finiteOr(b, 1)
  if (a > b) [a, b] = [b, a]
  if (a === b) b = a + 1
  if (a === b) b = a + Math.abs(a) * 1e-9
  const rough = (b - a) / 5
  const m = 10 ** Math.floor(Math.log10(rough))
  const f = rough / m
  const step = m * (f < 1.5 ? 1 : f < 3 ? 2 : f < 7 ? 5 : 10)
  const first = Math.floor(a / step + 1e-9) * step
  const last = Math.ceil(b / step - 1e-9) * step
  const n = Math.round((last - first) / step)
  const bounds = { ticks: [a, b], step: b - a }
  if (!Number.isFinite(step) || !(step > 0) || !(n >= 1 && n <= NICE_MAX_TICKS)) return bounds
  const ticks = []
  for (let i = 0; i <= n; i++) {
    const v = r10(first + i * step)
    if (!Number.isFinite(v) || (ticks.length && v <= ticks[ticks.length - 1])) return bounds
    ticks.push(v)
  }
  return { ticks, step }
}

// Labels

const trimZeros = s => s.includes('.') && !s.includes('e') ? s.replace(/\.?0+$/, '') : s
const decimalsFor = (step, min) => Math.min(20, Math.max(min, step > 0 && Number.isFinite(step) ? Math.ceil(-Math.log10(step) - 1e-9) : min))

// A value as an axis or tooltip label; with the axis step, enough digits to tell ticks apart.
function fm(v, step = 0) {
  const a = Math.abs(v)
  let s
  if (a >= 1e6) s = trimZeros((v / 1e6).toFixed(decimalsFor(step / 1e6, 2))) + 'M'
  else if (a >= 1e4) s = trimZeros((v / 1e3).toFixed(decimalsFor(step / 1e3, 1))) + 'k'
  else s = trimZeros(v.toFixed(decimalsFor(step, 3)))
  return s === '-0' ? '0' : s
}

// At most n code points, the last one "…" when cut.
function cut(s, n) {
  const str = String(s)
  if (str.length <= n) return str
  const cps = Array.from(str)
  return cps.length > n ? cps.slice(0, n - 1).join('') + '…' : str
}

// Drawing

const cNum = v => Number.isFinite(v) ? dNum(Math.max(-1e7, Math.min(1e7, v))) : '0'
const cEsc = s => dEsc(String(s).replace(XML_BAD_RE, ''))
const cVal = v => String(v)

function cText(x, y, s, size = 11, anchor = 'middle', fill = '#475569', extra = '') {
  return `<text x="${cNum(x)}" y="${cNum(y)}" font-size="${size}" fill="${fill}"${anchor === 'middle' ? ' text-anchor="middle"' : anchor === 'end' ? ' text-anchor="end"' : ''}${extra}>${cEsc(s)}</text>`
}
const cTip = s => `<title>${cEsc(s)}</title>`
const cLine = (x1, y1, x2, y2, stroke, extra = '') =>
  `<line x1="${cNum(x1)}" y1="${cNum(y1)}" x2="${cNum(x2)}" y2="${cNum(y2)}" stroke="${stroke}"${extra}/>`
const cRect = (x, y, w, h, fill, extra = '') =>
  `<rect x="${cNum(x)}" y="${cNum(y)}" width="${cNum(w)}" height="${cNum(h)}" fill="${fill}"${extra}>`
const colour = i => PAL[i % PAL.length]

// The value axis of the vertical kinds: grid lines, labels, the axis line; and the position of a value.
function valueAxis(lo, hi, top, pb) {
  const { ticks, step } = nice(lo, hi)
  const first = ticks[0], last = ticks[ticks.length - 1]
  const y = v => top + (pb - top) * (1 - chartFrac(v, first, last))
  let s = ''
  for (const tk of ticks) s += cLine(CHART_L, y(tk), CHART_R, y(tk), '#e2e8f0') + cText(56, y(tk) + 4, fm(tk, step), 11, 'end')
  s += cLine(CHART_L, top, CHART_L, pb, '#94a3b8')
  return { s, y, first, last }
}

function legend(series) {
  const gap = Math.min(140, 560 / series.length)
  return series.map((sr, i) => {
    const x0 = CHART_L + i * gap
    return cRect(x0, 360, 10, 10, colour(i), '/') + cText(x0 + 14, 369, cut(sr.name, 16), 11, 'start')
  }).join('')
}

function drawColumns(type, d, top, pb) {
  const lo = type === 'line' && d.all.length && d.all.every(v => v > 0) ? minOf(d.all) : Math.min(0, minOf(d.all))
  const ax = valueAxis(lo, Math.max(0, maxOf(d.all), 1), top, pb)
  let s = ax.s
  const n = Math.max(1, d.cats.length), bw = 560 / n
  const many = d.cats.length > 10
  d.cats.forEach((c, i) => { s += cText(CHART_L + bw * (i + 0.5), pb + 16, cut(c, many ? 6 : 12), many ? 10 : 11) })
  const tip = (sr, i, v) => cTip(sr.name + ' / ' + d.cats[i] + ': ' + cVal(v))
  if (type === 'bar') {
    const gw = bw * 0.78 / Math.max(1, d.series.length)
    const y0 = ax.y(0)
    d.series.forEach((sr, j) => sr.v.forEach((v, i) => {
      if (v === null) return
      const yv = ax.y(v)
      s += cRect(CHART_L + bw * i + bw * 0.11 + gw * j, Math.min(y0, yv), gw, Math.abs(yv - y0), colour(j)) + tip(sr, i, v) + '</rect>'
    }))
  } else {
    d.series.forEach((sr, j) => {
      let pts = '', dots = ''
      sr.v.forEach((v, i) => {
        if (v === null) return
        const x = CHART_L + bw * (i + 0.5), y = ax.y(v)
        pts += (pts ? ' ' : '') + cNum(x) + ',' + cNum(y)
        dots += `<circle cx="${cNum(x)}" cy="${cNum(y)}" r="3.5" fill="${colour(j)}">${tip(sr, i, v)}</circle>`
      })
      s += `<polyline points="${pts}" fill="none" stroke="${colour(j)}" stroke-width="2.5" stroke-linejoin="round"/>` + dots
    })
  }
  const z = ax.y(0)
  s += cLine(CHART_L, z > top && z < pb ? z : pb, CHART_R, z > top && z < pb ? z : pb, '#94a3b8')
  return s
}

function drawBarh(d, top, pb) {
  const { ticks, step } = nice(Math.min(0, minOf(d.all)), Math.max(0, maxOf(d.all), 1))
  const first = ticks[0], last = ticks[ticks.length - 1]
  const x = v => 100 + 522 * chartFrac(v, first, last)
  let s = ''
  for (const tk of ticks) s += cLine(x(tk), top, x(tk), pb, '#e2e8f0') + cText(x(tk), pb + 16, fm(tk, step))
  const n = Math.max(1, d.cats.length), bh = (pb - top) / n
  d.cats.forEach((c, i) => { s += cText(94, top + bh * (i + 0.5) + 4, cut(c, 14), 11, 'end') })
  const gh = bh * 0.78 / Math.max(1, d.series.length)
  const x0 = x(0)
  d.series.forEach((sr, j) => sr.v.forEach((v, i) => {
    if (v === null) return
    const xv = x(v)
    s += cRect(Math.min(x0, xv), top + bh * i + bh * 0.11 + gh * j, Math.abs(xv - x0), gh, colour(j)) +
      cTip(sr.name + ' / ' + d.cats[i] + ': ' + cVal(v)) + '</rect>'
  }))
  return s
}

function drawHist(d, top, pb) {
  const vals = d.series.length ? d.series[0].v.filter(v => v !== null) : []
  if (!vals.length) return ''
  const k = Math.max(3, Math.min(20, Math.ceil(Math.sqrt(vals.length))))
  const lo = minOf(vals), hi = maxOf(vals)
  const same = lo === hi
  const counts = new Array(k).fill(0)
  for (const v of vals) counts[same ? 0 : Math.max(0, Math.min(k - 1, Math.floor(chartFrac(v, lo, hi) * k)))]++
  // Edges by index, as a weighted mean of the bounds: far-apart values do not overflow.
  const edge = i => same ? lo + i / k : lo * (1 - i / k) + hi * (i / k)
  const w = same ? 1 / k : (hi / 2 - lo / 2) * (2 / k)
  const ax = valueAxis(0, maxOf(counts), top, pb)
  let s = ax.s
  const bw = 560 / k
  counts.forEach((c, i) => {
    const y = ax.y(c), y0 = ax.y(0)
    s += cRect(CHART_L + bw * i, Math.min(y, y0), bw, Math.abs(y0 - y), '#4f46e5', ' stroke="#fff"') +
      cTip('[' + fm(edge(i), w) + ' – ' + fm(edge(i + 1), w) + ']: ' + c) + '</rect>'
    if (k <= 12 || i % 2 === 0) s += cText(CHART_L + bw * i, pb + 16, fm(edge(i), w), 10)
  })
  return s + cText(CHART_R, pb + 16, fm(hi, w), 10, 'end')
}

function drawCandle(d, top, pb) {
  const rows = d.body.map(r => [1, 2, 3, 4].map(j => num(d.cell(r, j))))
  const done = rows.map(q => q.every(v => v !== null))
  let lo = Infinity, hi = -Infinity
  rows.forEach((q, i) => { if (done[i]) for (const v of q) { lo = Math.min(lo, v); hi = Math.max(hi, v) } })
  // High can lie below low in typed data: the axis spans all four values.
  const ax = lo <= hi ? valueAxis(lo - 0.05 * (hi / 2 - lo / 2) * 2, hi, top, pb) : valueAxis(0, 1, top, pb)
  let s = ax.s
  const n = rows.length, bw = 560 / Math.max(1, n)
  rows.forEach(([o, h, l, c], i) => {
    if (!done[i]) return
    const fill = c >= o ? '#16a34a' : '#dc2626'
    const cx = CHART_L + bw * (i + 0.5)
    const yo = ax.y(o), yc = ax.y(c)
    s += cLine(cx, ax.y(h), cx, ax.y(l), fill, ' stroke-width="1.5"') +
      cRect(cx - bw * 0.3, Math.min(yo, yc), bw * 0.6, Math.max(1, Math.abs(yo - yc)), fill) +
      cTip(d.cats[i] + '  O:' + cVal(o) + ' H:' + cVal(h) + ' L:' + cVal(l) + ' C:' + cVal(c)) + '</rect>'
    if (n <= 16 || i % 2 === 0) s += cText(cx, pb + 16, cut(d.cats[i], 8), 10)
  })
  return s
}

function drawPie(d, top) {
  const raw = d.cats.map((_, i) => d.series.length ? Math.max(0, d.series[0].v[i] ?? 0) : 0)
  // Shares from values scaled by the largest: a sum of huge values cannot overflow.
  const big = maxOf(raw) || 1
  const vals = raw.map(v => v / big)
  let total = 0
  for (const v of vals) total += v
  if (!(total > 0)) total = 1
  const cx = 190, cy = (top + 360) / 2, r = Math.min(130, (CHART_H - top - 30) / 2)
  let a = -Math.PI / 2, s = ''
  vals.forEach((v, i) => {
    const pct = (v / total * 100).toFixed(1)
    const name = d.cats[i]
    if (v > 0 && raw[i] > 0 && vals.every((w, j) => j === i || w === 0)) {
      s += `<circle cx="${cx}" cy="${cNum(cy)}" r="${cNum(r)}" fill="${colour(i)}" stroke="#fff" stroke-width="2">${cTip(name + ': ' + cVal(raw[i]))}</circle>`
    } else if (v > 0) {
      const b = a + v / total * 2 * Math.PI
      s += `<path d="M${cx},${cNum(cy)} L${cNum(cx + r * Math.cos(a))},${cNum(cy + r * Math.sin(a))} A${cNum(r)},${cNum(r)} 0 ${b - a > Math.PI ? 1 : 0} 1 ` +
        `${cNum(cx + r * Math.cos(b))},${cNum(cy + r * Math.sin(b))} Z" fill="${colour(i)}" stroke="#fff" stroke-width="2">` +
        cTip(name + ': ' + cVal(raw[i]) + ' (' + pct + '%)') + '</path>'
      a = b
    }
    s += cRect(360, top + 10 + 22 * i, 11, 11, colour(i), '/') +
      cText(378, top + 20 + 22 * i, (name ? cut(name, 22) : '#' + (i + 1)) + ' — ' + pct + '%', 12, 'start')
  })
  return s
}

function minOf(xs) {
  let m = Infinity
  for (const v of xs) if (v < m) m = v
  return m
}
function maxOf(xs) {
  let m = -Infinity
  for (const v of xs) if (v > m) m = v
  return m
}

// The chart as the note keeps it: 640 × 380, drawn again from the model every time.
function chartSvg(type, rows, title) {
  const kind = CHART_TYPES.includes(type) ? type : 'line'
  const d = chartData(Array.isArray(rows) ? rows : [])
  const name = chartText(title, CHART_MAX_TITLE)
  const top = name ? 46 : 18
  const withLegend = ['line', 'bar', 'barh'].includes(kind) && d.series.length > 1
  const pb = CHART_H - (withLegend ? 64 : 44)
  let s = `<svg xmlns="${DRAW_NS}" width="${CHART_W}" height="${CHART_H}" viewBox="0 0 ${CHART_W} ${CHART_H}" font-family="${CHART_FONT}">` +
    `<rect width="${CHART_W}" height="${CHART_H}" fill="#fff"/>`
  if (name) s += cText(320, 26, name, 16, 'middle', '#111', ' font-weight="700"')
  if (kind === 'barh') s += drawBarh(d, top, pb)
  else if (kind === 'hist') s += drawHist(d, top, pb)
  else if (kind === 'candle') s += drawCandle(d, top, pb)
  else if (kind === 'pie') s += drawPie(d, top)
  else s += drawColumns(kind, d, top, pb)
  if (withLegend) s += legend(d.series)
  return s + '</svg>'
}

// The dialog

function chartHtml(st) {
  const types = CHART_TYPES.map(k => `<option value="${k}"${k === st.t ? ' selected' : ''}>${esc(t('c_' + k))}</option>`).join('')
  return `<h2>${esc(t('tip_chart'))}</h2>` +
    `<div class="drow"><select data-ct>${types}</select>` +
    `<input data-cti placeholder="${figAttr(t('c_title'))}" value="${figAttr(st.title)}">` +
    `<button data-ca="import">${esc(t('c_import'))}</button><input type="file" data-cf accept=".xlsx,.csv,.tsv,.txt" hidden></div>` +
    '<p class="chint"></p><div class="cbody"><div><div class="cgrid"></div><div class="drow">' +
    `<button data-ca="addr">+ ${esc(t('tbl_r'))}</button><button data-ca="addc">+ ${esc(t('tbl_c'))}</button>` +
    `<button data-ca="delr">− ${esc(t('tbl_r'))}</button><button data-ca="delc">− ${esc(t('tbl_c'))}</button></div></div>` +
    '<div class="cprev"></div></div>' +
    `<div class="sg"><button class="pri" data-ca="insert">${esc(t('insert'))}</button>` +
    `<button data-ca="table">${esc(t('c_totable'))}</button><button data-ca="cancel">${esc(t('cancel'))}</button></div>`
}

// Opens the chart dialog on a copy of a stored model, or on a new bar chart of the sample data.
function openChart(model) {
  const m = readChart(model)
  if (m.bad) toast(t('c_bad'))
  const st = { t: m.t, title: m.title, rows: m.rows }
  // Opening ends a dialog still open, whose closing clears `chs`: the new state is set after.
  modal(chartHtml(st), () => { if (chs === st) chs = null })
  chs = st
  const grid = mdq('.cgrid')
  grid.addEventListener('input', ev => chartCellInput(ev))
  grid.addEventListener('paste', ev => chartPaste(ev))
  mdq('[data-ct]').addEventListener('change', ev => { chs.t = ev.target.value; chartHint(); chartPreview() })
  mdq('[data-cti]').addEventListener('input', ev => { chs.title = ev.target.value; chartPreview() })
  mdq('[data-cf]').addEventListener('change', ev => chartImport(ev.target))
  chartHint()
  chartGrid()
  chartPreview()
}

function chartHint() {
  mdq('.chint').textContent = t(chs.t === 'candle' ? 'c_hintc' : 'c_hint')
}

function chartGrid() {
  mdq('.cgrid').innerHTML = '<table>' + chs.rows.map((r, i) => '<tr>' +
    r.map((c, j) => `<td><input data-r="${i}" data-c="${j}" value="${figAttr(c)}"></td>`).join('') + '</tr>').join('') + '</table>'
}

function chartPreview() {
  mdq('.cprev').innerHTML = chartSvg(chs.t, chs.rows, chs.title)
}

// Typing changes the model and the preview only: the grid stays, and the caret with it.
function chartCellInput(ev) {
  const el = ev.target
  if (!chs || !el.matches('input[data-r]')) return
  const row = chs.rows[+el.dataset.r]
  if (!row) return
  row[+el.dataset.c] = el.value
  chartPreview()
}

// Tab-separated text pasted into a cell fills the grid from that cell, right and down.
function chartPaste(ev) {
  const el = ev.target
  const text = ev.clipboardData ? ev.clipboardData.getData('text/plain') : ''
  if (!chs || !el.matches('input[data-r]') || !/[\t\n]/.test(text)) return
  ev.preventDefault()
  const r0 = +el.dataset.r, c0 = +el.dataset.c
  const rows = chs.rows
  let cutOff = false
  csvParse(text, '\t').forEach((line, i) => {
    const r = r0 + i
    if (r >= TABLE_MAX_ROWS) { cutOff = true; return }
    while (rows.length <= r) rows.push([])
    line.forEach((v, j) => {
      if (c0 + j >= TABLE_MAX_COLS) { cutOff = true; return }
      while (rows[r].length < c0 + j) rows[r].push('')
      rows[r][c0 + j] = chartText(v, CHART_MAX_CELL)
    })
  })
  if (cutOff) toast(t('c_cut'))
  chs.rows = chartRect(rows)
  chartGrid()
  chartPreview()
}

async function chartImport(input) {
  const file = input.files && input.files[0]
  input.value = ''
  if (!file) return
  const at = chs
  let rows
  try {
    rows = await readTable(file)
  } catch (e) {
    toast(errorText(e))
    return
  }
  // The dialog may have closed, or opened on another chart, while the file was read.
  if (chs !== at || !rows.length) return
  if (rows.cut) toast(t('c_cut'))
  chs.rows = chartRect(rows.map(r => r.map(c => chartText(c, CHART_MAX_CELL))))
  chartGrid()
  chartPreview()
}

// The grid as a table of the note, at the caret the user left.
function chartAsTable() {
  const html = '<table class="tb"><tbody>' + chs.rows.map(r => '<tr>' +
    r.map(c => `<td>${c === '' ? '&nbsp;' : esc(c)}</td>`).join('') + '</tr>').join('') + '</tbody></table><p><br></p>'
  if (!writeTarget(null)) return closeModal()
  closeModal()
  if (!restoreCaret()) getSelection().collapse($ed, $ed.childNodes.length)
  x('insertHTML', html)
}

const CHART_ACTS = {
  import: () => mdq('[data-cf]').click(),
  addr() {
    if (chs.rows.length >= TABLE_MAX_ROWS) return toast(t('c_cut'))
    chs.rows.push(new Array(chs.rows[0].length).fill(''))
    chartChanged()
  },
  addc() {
    if (chs.rows[0].length >= TABLE_MAX_COLS) return toast(t('c_cut'))
    for (const r of chs.rows) r.push('')
    chartChanged()
  },
  delr() {
    if (chs.rows.length <= 2) return
    chs.rows.pop()
    chartChanged()
  },
  delc() {
    if (chs.rows[0].length <= 2) return
    for (const r of chs.rows) r.pop()
    chartChanged()
  },
  insert: () => putFig('chart', { t: chs.t, title: chs.title, rows: chs.rows }, chartSvg(chs.t, chs.rows, chs.title)),
  table: () => chartAsTable(),
  cancel: () => closeModal(),
}

function chartChanged() {
  chartGrid()
  chartPreview()
}

// A table of the note as a new chart: each cell's text as shown, no-break spaces as spaces.
function chartFromTable(T) {
  const rows = Array.from(T.rows, r => Array.from(r.cells, c => c.innerText.replace(/\u00a0/g, ' ').trim()))
  const cutOff = rows.length > TABLE_MAX_ROWS || rows.some(r => r.length > TABLE_MAX_COLS)
  editing = null
  openChart({ t: 'bar', title: '', rows })
  if (cutOff) toast(t('c_cut'))
}

addL({
  c_line: ['Line chart', 'Courbe'],
  c_bar: ['Bar chart (vertical)', 'Histogramme à barres (vertical)'],
  c_barh: ['Bar graph (horizontal)', 'Diagramme à barres (horizontal)'],
  c_hist: ['Histogram (distribution of 1st column)', 'Histogramme (distribution de la 1re colonne)'],
  c_candle: ['Candlestick (Open, High, Low, Close)', 'Chandelier (Ouverture, Haut, Bas, Clôture)'],
  c_pie: ['Pie chart', 'Camembert'],
  c_title: ['Chart title', 'Titre du graphique'],
  c_import: ['Import Excel / CSV…', 'Importer Excel / CSV…'],
  c_totable: ['Insert as table', 'Insérer comme tableau'],
  c_hint: ['Type or paste data (Ctrl+V from Excel). First row = series names, first column = labels.',
    'Saisissez ou collez des données (Ctrl+V depuis Excel). 1re ligne = noms des séries, 1re colonne = libellés.'],
  c_hintc: ['Candlestick: columns = Open, High, Low, Close.', 'Chandelier : colonnes = Ouverture, Haut, Bas, Clôture.'],
  c_cut: ['Only the first 5 000 rows and 100 columns are kept.', 'Seules les 5 000 premières lignes et 100 premières colonnes sont gardées.'],
  c_bad: ['This chart’s data could not be read: the sample data is shown instead.',
    'Les données de ce graphique sont illisibles : les données d’exemple sont affichées à la place.'],
})

E.chart = () => {
  editing = null
  openChart()
}
REOPEN.chart = model => openChart(model)
TB_MORE.ch = T => chartFromTable(T)

clicks('chart', [
  ['#md [data-ca]', el => { if (chs) CHART_ACTS[el.dataset.ca]?.() }],
])
