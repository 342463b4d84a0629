// The diagram editor: `openDraw`, its dialog (tools, property bar, label box,
// canvas), pointer editing, history, and the command E.draw.

const DRAW_TOOLS = [['sel', '↖'], ['rect', '▭'], ['rr', '▢'], ['ell', '◯'], ['dia', '◇'], ['ent', '▤'],
  ['line', '╱'], ['arr', '→'], ['dbl', '⇄'], ['text', 'T'], ['pen', '✎']]
const DRAW_LINE_TOOLS = { line: 0, arr: 1, dbl: 2 }
const DRAW_ACTS_ROW = [['undo', '↶', 'tip_undo'], ['redo', '↷', 'tip_redo'], ['dup', '⧉', 'd_dup'],
  ['front', '⤒', 'd_front'], ['back', '⤓', 'd_back'], ['del', '🗑', 'd_del']]
const DRAW_GRID = 20
const DRAW_SNAP = 10
const DRAW_MIN = 8
const DRAW_HISTORY = 200
const DRAW_ENT_LABEL = 'Table\nid INT PK\nname TEXT'
const DRAW_HANDLE = 10
const DRAW_MARK = '#4f46e5'

// The open drawing dialog's state, or null.
let drw = null

const mdq = sel => $md.querySelector(sel)
const drawOpt = (v, label, on) => `<option value="${v}"${on ? ' selected' : ''}>${label}</option>`

function drawHtml() {
  const tools = DRAW_TOOLS.map(([k, sym]) => `<button data-dt="${k}" title="${esc(t('tool_' + k))}">${sym}</button>`).join('')
  const acts = DRAW_ACTS_ROW.map(([k, sym, tip]) => `<button data-da="${k}" title="${esc(t(tip))}">${sym}</button>`).join('')
  return `<h2>${esc(t('tip_draw'))}</h2>` +
    `<div class="drow">${tools}<span class="push"></span>${acts}<button data-da="clear">${esc(t('d_clear'))}</button></div>` +
    `<div class="drow"><label>${esc(t('d_fill'))} <input type="color" data-dp="f" value="#ffffff"></label>` +
    `<label><input type="checkbox" data-dp="nofill"> ${esc(t('d_nofill'))}</label>` +
    `<label>${esc(t('d_line'))} <input type="color" data-dp="s" value="#1e293b"></label>` +
    `<select data-dp="sw">${DRAW_SW.map(v => drawOpt(v, v, v === 2)).join('')}</select>` +
    `<select data-dp="fs">${DRAW_FS.map(v => drawOpt(v, v, v === 14)).join('')}</select>` +
    `<select data-dp="ar">${drawOpt(0, '—')}${drawOpt(1, '→')}${drawOpt(2, '⇄')}</select>` +
    `<label><input type="checkbox" data-dp="dash"> ${esc(t('d_dash'))}</label>` +
    `<label><input type="checkbox" data-dp="grid" checked> ${esc(t('d_grid'))}</label></div>` +
    `<textarea data-dp="tx" rows="2" placeholder="${esc(t('d_label'))}"></textarea>` +
    `<svg class="dcan" tabindex="0" viewBox="0 0 ${DW} ${DH}"><g class="dg"></g><g class="do"></g><g class="dm"></g></svg>` +
    `<div class="sg"><button class="pri" data-da="save">${esc(t('save_'))}</button>` +
    `<button data-da="cancel">${esc(t('cancel'))}</button></div>`
}

// Opens the drawing dialog on a copy of a stored model, or on an empty drawing.
function openDraw(model) {
  const { o, bad } = readDraw(model)
  if (bad) toast(t('d_bad'))
  modal(drawHtml(), () => { drw = null }, ev => drawKeys(ev))
  drw = { o, sel: -1, tool: 'sel', hist: [], hi: -1, def: { f: '#ffffff', s: '#1e293b', sw: 2, fs: 14 }, grid: true,
    drag: null, shown: [], can: mdq('.dcan'), objs: mdq('.do'), marks: mdq('.dm'), labelDirty: false }
  drawGrid()
  drawRecord()
  drawCanvas()
  drawBar()
  wireDraw()
}

// History

function drawRecord() {
  drw.hist = drw.hist.slice(0, drw.hi + 1)
  drw.hist.push(JSON.stringify(drw.o))
  if (drw.hist.length > DRAW_HISTORY + 1) drw.hist.shift()
  drw.hi = drw.hist.length - 1
}

function drawStep(d) {
  const i = drw.hi + d
  if (i < 0 || i >= drw.hist.length) return
  drw.hi = i
  drw.o = JSON.parse(drw.hist[i])
  drw.sel = -1
  drawCanvas()
  drawBar()
}

// Canvas

function drawGrid() {
  let s = ''
  for (let x = DRAW_GRID; x < DW; x += DRAW_GRID) s += `<line x1="${x}" y1="0" x2="${x}" y2="${DH}"/>`
  for (let y = DRAW_GRID; y < DH; y += DRAW_GRID) s += `<line x1="0" y1="${y}" x2="${DW}" y2="${y}"/>`
  const g = mdq('.dg')
  g.innerHTML = s
  g.setAttribute('stroke', '#e5e7eb')
  g.setAttribute('pointer-events', 'none')
}

// The area an object's marks and moves go by: its shape, or its text block.
function drawExtent(o) {
  if (o.k === 'line') return [Math.min(o.x1, o.x2), Math.min(o.y1, o.y2), Math.max(o.x1, o.x2), Math.max(o.y1, o.y2)]
  if (o.k === 'pen') return objBoxes(o)[0]
  if (o.k === 'text') return labelBox(o.tx, o.x, o.y, o.fs, 'start')
  const b = normBox(o)
  return [b.x, b.y, b.x + b.w, b.y + b.h]
}

function objMarkup(o, i) {
  let hit = ''
  if (o.k === 'line') {
    hit = `<line x1="${dNum(o.x1)}" y1="${dNum(o.y1)}" x2="${dNum(o.x2)}" y2="${dNum(o.y2)}" stroke="transparent" stroke-width="14"/>`
  } else if (o.k === 'text') {
    const [l, t_, r, b] = drawExtent(o)
    hit = `<rect x="${dNum(l)}" y="${dNum(t_)}" width="${dNum(r - l)}" height="${dNum(b - t_)}" fill="transparent"/>`
  }
  return `<g data-ix="${i}">${objSvg(o)}${hit}</g>`
}

const DRAW_PARSER = document.createElementNS(DRAW_NS, 'svg')
function drawNode(markup) {
  DRAW_PARSER.innerHTML = markup
  return DRAW_PARSER.firstChild
}

// Only the objects whose markup drawChanged are put into the canvas again.
function drawCanvas() {
  const kids = drw.objs.children
  drw.o.forEach((o, i) => {
    const m = objMarkup(o, i)
    if (drw.shown[i] === m && kids[i]) return
    drw.shown[i] = m
    if (kids[i]) kids[i].replaceWith(drawNode(m))
    else drw.objs.append(drawNode(m))
  })
  while (kids.length > drw.o.length) drw.objs.lastElementChild.remove()
  drw.shown.length = drw.o.length
  drawMarks()
  for (const b of $md.querySelectorAll('[data-dt]')) b.classList.toggle('on', b.dataset.dt === drw.tool)
}

const drawHandle = (name, x, y) =>
  `<rect data-h="${name}" x="${dNum(x - DRAW_HANDLE / 2)}" y="${dNum(y - DRAW_HANDLE / 2)}" width="${DRAW_HANDLE}" height="${DRAW_HANDLE}" fill="${DRAW_MARK}" stroke="#fff"/>`
const drawOutline = (l, t_, r, b) =>
  `<rect x="${dNum(l)}" y="${dNum(t_)}" width="${dNum(r - l)}" height="${dNum(b - t_)}" fill="none" stroke="${DRAW_MARK}" stroke-dasharray="4 3" pointer-events="none"/>`

function drawMarks() {
  const o = drw.o[drw.sel]
  let s = ''
  if (o && o.k === 'line') {
    s = drawHandle('p1', o.x1, o.y1) + drawHandle('p2', o.x2, o.y2)
  } else if (o && (o.k === 'text' || o.k === 'pen')) {
    const [l, t_, r, b] = drawExtent(o)
    s = drawOutline(l - 3, t_ - 3, r + 3, b + 3)
  } else if (o) {
    const { x, y, w, h } = normBox(o)
    s = drawOutline(x, y, x + w, y + h)
    const pos = { nw: [x, y], n: [x + w / 2, y], ne: [x + w, y], e: [x + w, y + h / 2], se: [x + w, y + h],
      s: [x + w / 2, y + h], sw: [x, y + h], w: [x, y + h / 2] }
    for (const [k, [hx, hy]] of Object.entries(pos)) s += drawHandle(k, hx, hy)
  }
  drw.marks.innerHTML = s
}

// Pointer

// The pointer in canvas units, inside the canvas, snapped to the grid or to whole units.
function drawPoint(ev) {
  const m = drw.can.getScreenCTM()
  const p = new DOMPoint(ev.clientX, ev.clientY).matrixTransform(m ? m.inverse() : new DOMMatrix())
  const step = drw.grid ? DRAW_SNAP : 1
  return [dClamp(Math.round(p.x / step) * step, 0, DW), dClamp(Math.round(p.y / step) * step, 0, DH)]
}

// Free-hand points are not snapped: only scaled to the canvas and rounded to a tenth.
function penPoint(ev) {
  const r = drw.can.getBoundingClientRect()
  const k = DW / (r.width || DW)
  return [tenth(dClamp((ev.clientX - r.left) * k, 0, DW)), tenth(dClamp((ev.clientY - r.top) * k, 0, DH))]
}

function drawNew(tool, [x, y]) {
  const { f, s, sw, fs } = drw.def
  if (tool in DRAW_LINE_TOOLS) return { k: 'line', x1: x, y1: y, x2: x, y2: y, s, sw, fs, ar: DRAW_LINE_TOOLS[tool] }
  if (tool === 'pen') return { k: 'pen', p: [[x, y]], s, sw }
  if (tool === 'text') return { k: 'text', x, y, tx: 'Text', fs: Math.max(fs, 16), s }
  return { k: tool, x, y, w: 0, h: 0, tx: '', f, s, sw, fs }
}

function drawPress(ev) {
  if (!drw || ev.button !== 0) return
  ev.preventDefault()
  const pt = drawPoint(ev)
  const h = ev.target.closest('[data-h]')
  const g = ev.target.closest('[data-ix]')
  let mode
  if (h && drw.sel >= 0) {
    mode = 'resize'
  } else if (drw.tool === 'sel') {
    drw.sel = g ? +g.dataset.ix : -1
    if (drw.sel < 0) {
      drw.can.focus()
      drawCanvas()
      drawBar()
      return
    }
    mode = 'move'
  } else {
    drw.o.push(drawNew(drw.tool, pt))
    drw.sel = drw.o.length - 1
    mode = 'create'
  }
  drw.drag = { mode, pt, h: h ? h.dataset.h : '', snap: JSON.parse(JSON.stringify(drw.o[drw.sel])), id: ev.pointerId }
  drw.can.setPointerCapture(ev.pointerId)
  if (drw.o[drw.sel].k === 'text' && mode === 'create') {
    drw.tool = 'sel'
    const box = mdq('[data-dp="tx"]')
    drawBar()
    box.focus()
    box.select()
  } else {
    drw.can.focus()
    drawBar()
  }
  drawCanvas()
}

// How far an object may be moved without leaving the canvas.
function shiftWithin(snap, dx, dy) {
  const [l, t_, r, b] = drawExtent(snap)
  return [dClamp(dx, -l, DW - r), dClamp(dy, -t_, DH - b)]
}

function drawMove(ev) {
  const d = drw && drw.drag
  if (!d || ev.pointerId !== d.id) return
  const o = drw.o[drw.sel], s = d.snap
  const pt = drawPoint(ev)
  let dx = pt[0] - d.pt[0], dy = pt[1] - d.pt[1]
  if (d.mode === 'move') {
    [dx, dy] = shiftWithin(s, dx, dy)
    if (o.k === 'line') Object.assign(o, { x1: s.x1 + dx, y1: s.y1 + dy, x2: s.x2 + dx, y2: s.y2 + dy })
    else if (o.k === 'pen') o.p = s.p.map(([x, y]) => [tenth(x + dx), tenth(y + dy)])
    else Object.assign(o, { x: s.x + dx, y: s.y + dy })
  } else if (d.mode === 'resize') {
    if (o.k === 'line') {
      if (d.h === 'p1') [o.x1, o.y1] = pt
      else [o.x2, o.y2] = pt
    } else {
      Object.assign(o, { x: s.x, y: s.y, w: s.w, h: s.h })
      if (d.h.includes('e')) o.w = s.w + dx
      if (d.h.includes('s')) o.h = s.h + dy
      if (d.h.includes('w')) { o.x = s.x + dx; o.w = s.w - dx }
      if (d.h.includes('n')) { o.y = s.y + dy; o.h = s.h - dy }
    }
  } else if (o.k === 'line') {
    [o.x2, o.y2] = pt
  } else if (o.k === 'pen') {
    if (o.p.length < DRAW_MAX_POINTS) o.p.push(penPoint(ev))
  } else if (o.k !== 'text') {
    o.w = dx
    o.h = dy
  }
  drawCanvas()
}

function drawRelease(ev) {
  const d = drw && drw.drag
  if (!d || ev.pointerId !== d.id) return
  drw.drag = null
  const o = drw.o[drw.sel]
  if (d.mode === 'create') drawFinish(o, d.pt)
  const n = drw.o[drw.sel]
  if (n && BOX_KINDS.includes(n.k)) Object.assign(n, normBox(n))
  drawRecord()
  drawCanvas()
  drawBar()
  // A new text's label is selected, so typing replaces it.
  if (d.mode === 'create' && n && n.k === 'text') {
    const box = mdq('[data-dp="tx"]')
    box.focus()
    box.select()
  }
}

function drawFinish(o, [px, py]) {
  drw.tool = 'sel'
  if (o.k === 'line' ? Math.hypot(o.x2 - o.x1, o.y2 - o.y1) < DRAW_MIN : o.k === 'pen' && o.p.length < 2) {
    drw.o.splice(drw.sel, 1)
    drw.sel = -1
    return
  }
  if (BOX_KINDS.includes(o.k) && Math.abs(o.w) < DRAW_MIN && Math.abs(o.h) < DRAW_MIN) {
    const [w, h] = o.k === 'ent' ? [150, 90] : [120, 70]
    Object.assign(o, { x: dClamp(px - w / 2, 0, DW - w), y: dClamp(py - h / 2, 0, DH - h), w, h })
    if (o.k === 'ent') o.tx = DRAW_ENT_LABEL
  }
}

// Tools and actions

function drawTool(k) {
  drw.tool = k
  if (k !== 'sel') drw.sel = -1
  drawCanvas()
  drawBar()
}

function drawChanged() {
  drawRecord()
  drawCanvas()
  drawBar()
}

const DRAW_ACTS = {
  undo: () => drawStep(-1),
  redo: () => drawStep(1),
  dup() {
    const o = drw.o[drw.sel]
    if (!o) return
    const c = JSON.parse(JSON.stringify(o))
    const [dx, dy] = shiftWithin(c, 20, 20)
    if (c.k === 'line') Object.assign(c, { x1: c.x1 + dx, y1: c.y1 + dy, x2: c.x2 + dx, y2: c.y2 + dy })
    else if (c.k === 'pen') c.p = c.p.map(([x, y]) => [tenth(x + dx), tenth(y + dy)])
    else Object.assign(c, { x: c.x + dx, y: c.y + dy })
    drw.o.push(c)
    drw.sel = drw.o.length - 1
    drawChanged()
  },
  front() {
    if (drw.sel < 0) return
    drw.o.push(...drw.o.splice(drw.sel, 1))
    drw.sel = drw.o.length - 1
    drawChanged()
  },
  back() {
    if (drw.sel < 0) return
    drw.o.unshift(...drw.o.splice(drw.sel, 1))
    drw.sel = 0
    drawChanged()
  },
  del() {
    if (drw.sel < 0) return
    drw.o.splice(drw.sel, 1)
    drw.sel = -1
    drawChanged()
  },
  clear() {
    drw.o = []
    drw.sel = -1
    drawChanged()
  },
  save: () => putFig('draw', { o: drw.o }, dsvg(drw.o)),
  cancel: () => closeModal(),
}

// Property bar

function drawBar() {
  const o = drw.o[drw.sel] || drw.def
  const f = o.f === undefined || o.f === 'none' ? '#ffffff' : o.f
  mdq('[data-dp="f"]').value = f
  mdq('[data-dp="nofill"]').checked = o.f === 'none'
  mdq('[data-dp="s"]').value = o.s
  mdq('[data-dp="sw"]').value = String(o.sw ?? drw.def.sw)
  mdq('[data-dp="fs"]').value = String(o.fs ?? drw.def.fs)
  mdq('[data-dp="ar"]').value = String(o.ar ?? 0)
  mdq('[data-dp="dash"]').checked = !!o.dash
  mdq('[data-dp="tx"]').value = drw.o[drw.sel] ? drw.o[drw.sel].tx || '' : ''
}

function drawProp(name) {
  const el = mdq(`[data-dp="${name}"]`)
  const sel = drw.o[drw.sel]
  const to = sel || drw.def
  if (name === 'f' || name === 'nofill') {
    const v = mdq('[data-dp="nofill"]').checked ? 'none' : mdq('[data-dp="f"]').value
    if (!sel || (sel.k !== 'text' && sel.k !== 'pen')) to.f = v
  } else if (name === 's') {
    to.s = drawColour(el.value, to.s, false)
  } else if (name === 'sw' || name === 'fs') {
    to[name] = +el.value
  } else if (name === 'ar' || name === 'dash') {
    if (!sel || sel.k !== 'line') return
    if (name === 'ar') sel.ar = +el.value
    else if (el.checked) sel.dash = true
    else delete sel.dash
  } else if (name === 'grid') {
    drw.grid = el.checked
    mdq('.dg').style.display = drw.grid ? '' : 'none'
    return
  }
  if (sel) drawCanvas()
}

function drawSetLabel() {
  const o = drw.o[drw.sel]
  if (!o) return
  o.tx = drawLabel(mdq('[data-dp="tx"]').value)
  drw.labelDirty = true
  drawCanvas()
}

function drawKeys(ev) {
  if (!drw || ev.target.matches('textarea, input, select')) return
  const k = ev.key.toLowerCase()
  if (ev.key === 'Delete') DRAW_ACTS.del()
  else if (ev.ctrlKey && k === 'z') drawStep(-1)
  else if (ev.ctrlKey && k === 'y') drawStep(1)
  else return
  ev.preventDefault()
}

function wireDraw() {
  drw.can.addEventListener('pointerdown', drawPress)
  drw.can.addEventListener('pointermove', drawMove)
  drw.can.addEventListener('pointerup', drawRelease)
  drw.can.addEventListener('pointercancel', drawRelease)
  for (const el of $md.querySelectorAll('[data-dp]')) {
    const name = el.dataset.dp
    if (name === 'tx') {
      el.addEventListener('input', () => drawSetLabel())
      el.addEventListener('change', () => { if (drw.labelDirty) { drw.labelDirty = false; drawRecord() } })
      continue
    }
    // Pickers apply live while dragged; a committed change is one history step.
    el.addEventListener('input', () => drawProp(name))
    el.addEventListener('change', () => {
      drawProp(name)
      if (name !== 'grid' && drw.o[drw.sel]) drawRecord()
    })
  }
}

addL({
  tool_sel: ['Select / move', 'Sélectionner / déplacer'],
  tool_rect: ['Rectangle', 'Rectangle'],
  tool_rr: ['Rounded box', 'Boîte arrondie'],
  tool_ell: ['Ellipse', 'Ellipse'],
  tool_dia: ['Decision (diamond)', 'Décision (losange)'],
  tool_ent: ['Database table / class', 'Table de base de données / classe'],
  tool_line: ['Line', 'Ligne'],
  tool_arr: ['Arrow', 'Flèche'],
  tool_dbl: ['Double arrow', 'Double flèche'],
  tool_text: ['Text', 'Texte'],
  tool_pen: ['Free pen', 'Crayon libre'],
  d_fill: ['Fill', 'Remplissage'],
  d_nofill: ['No fill', 'Sans fond'],
  d_line: ['Line', 'Trait'],
  d_dash: ['Dashed', 'Pointillé'],
  d_label: ['Label (one line per row; for tables: title, then fields)', 'Texte (une ligne par rang ; tables : titre puis champs)'],
  d_front: ['Bring to front', 'Premier plan'],
  d_back: ['Send to back', 'Arrière-plan'],
  d_dup: ['Duplicate', 'Dupliquer'],
  d_del: ['Delete', 'Supprimer'],
  d_grid: ['Snap to grid', 'Aimanter à la grille'],
  d_clear: ['Clear all', 'Tout effacer'],
  d_bad: ['Parts of this drawing could not be read and were left out.', 'Des parties de ce dessin étaient illisibles et ont été écartées.'],
  save_: ['Save', 'Enregistrer'],
})

E.draw = () => {
  editing = null
  openDraw()
}
REOPEN.draw = model => openDraw(model)

clicks('draw', [
  ['#md [data-dt]', el => { if (drw) drawTool(el.dataset.dt) }],
  ['#md [data-da]', el => { if (drw) DRAW_ACTS[el.dataset.da]?.() }],
])
