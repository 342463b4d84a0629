// The diagram editor: drawing every kind with the pointer, moving, resizing,
// history and keys, hostile stored models, and the saved SVG judged by xmllint
// and rendered by rsvg-convert.
import { describe, it, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import { mkdtempSync, writeFileSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
/* global readStore, drw, dsvg, readDraw, openDraw, drawRecord */
import { renderSvg, pngPixels } from './svg-oracle.mjs'
import { setup } from './harness.mjs'

const NOTE = { id: 'n1', cat: 'c0', title: 'Plans', html: '<p>one</p>', ts: 1000, cr: 1000 }
const db = (notes, lang = 'en') => ({ lang, theme: 'light', tour: 1, cats: [{ id: 'c0', name: 'Work' }], notes, todos: [] })

let h, tmp
before(async () => { h = await setup(); tmp = mkdtempSync(join(tmpdir(), 'plumo-draw-')) })
after(async () => { await h.close(); rmSync(tmp, { recursive: true, force: true }) })

async function openNote(notes = [NOTE], lang) {
  const page = await h.open({ storage: { plumo: db(notes, lang) } })
  await page.click('[data-n="n1"]')
  await page.waitForFunction(() => document.getElementById('ed').isContentEditable)
  return page
}

async function openEditor(notes, lang) {
  const page = await openNote(notes, lang)
  await page.click('#ed')
  await page.click('[data-e="draw"]')
  await page.waitForFunction(() => document.getElementById('md')?.open)
  return page
}

// Canvas units to page coordinates.
const at = (page, x, y) => page.evaluate(([x, y]) => {
  const p = new DOMPoint(x, y).matrixTransform(document.querySelector('#md .dcan').getScreenCTM())
  return [p.x, p.y]
}, [x, y])

async function dragOn(page, from, to, steps = 5) {
  await page.mouse.move(...await at(page, ...from))
  await page.mouse.down()
  await page.mouse.move(...await at(page, ...to), { steps })
  await page.mouse.up()
}

async function clickOn(page, p) {
  await page.mouse.click(...await at(page, ...p))
}

const objects = page => page.evaluate(() => drw.o)
const selected = page => page.evaluate(() => drw.sel)

async function storedHtml(page) {
  await page.waitForFunction(() => {
    const n = JSON.parse(readStore('plumo')).notes.find(n => n.id === 'n1')
    return n && n.html === document.getElementById('ed').innerHTML
  }, null, { timeout: 3000 })
  return page.evaluate(() => JSON.parse(readStore('plumo')).notes[0].html)
}

describe('drawing with the pointer', () => {
  it('draws each kind with its tool and default values', async () => {
    const page = await openEditor()
    const ROWS = [
      { tool: 'rect', drag: [[100, 100], [200, 160]], want: { k: 'rect', x: 100, y: 100, w: 100, h: 60, tx: '', f: '#ffffff', s: '#1e293b', sw: 2, fs: 14 } },
      { tool: 'rr', drag: [[300, 200], [240, 150]], want: { k: 'rr', x: 240, y: 150, w: 60, h: 50 }, why: 'dragged up and left: positive sizes' },
      { tool: 'ell', click: [500, 100], want: { k: 'ell', x: 440, y: 65, w: 120, h: 70 }, why: 'a click makes a 120 × 70 box' },
      { tool: 'dia', drag: [[600, 300], [700, 380]], want: { k: 'dia', x: 600, y: 300, w: 100, h: 80 } },
      { tool: 'ent', click: [800, 100], want: { k: 'ent', x: 725, y: 55, w: 150, h: 90, tx: 'Table\nid INT PK\nname TEXT' } },
      { tool: 'line', drag: [[50, 400], [250, 400]], want: { k: 'line', x1: 50, y1: 400, x2: 250, y2: 400, ar: 0 } },
      { tool: 'arr', drag: [[50, 450], [250, 450]], want: { k: 'line', ar: 1 } },
      { tool: 'dbl', drag: [[50, 500], [250, 500]], want: { k: 'line', ar: 2 } },
      { tool: 'text', click: [400, 500], type: 'Hello', want: { k: 'text', x: 400, y: 500, tx: 'Hello', fs: 16, s: '#1e293b' } },
      { tool: 'pen', drag: [[600, 450], [700, 520]], want: { k: 'pen', sw: 2 } },
    ]
    for (const [i, row] of ROWS.entries()) {
      await page.click(`#md [data-dt="${row.tool}"]`)
      assert.equal(await page.$eval(`#md [data-dt="${row.tool}"]`, b => b.classList.contains('on')), true)
      if (row.drag) await dragOn(page, ...row.drag)
      else await clickOn(page, row.click)
      if (row.type) await page.keyboard.type(row.type)
      const o = (await objects(page))[i]
      for (const [k, v] of Object.entries(row.want)) assert.deepEqual(o[k], v, `${row.tool} ${k} ${row.why || ''}`)
      assert.equal(await selected(page), i, row.tool + ' is selected')
      assert.equal(await page.evaluate(() => drw.tool), 'sel', 'the tool goes back to select')
    }
    const pen = (await objects(page))[9]
    assert.ok(pen.p.length >= 3, 'a stroke gathers the pointer moves')
    assert.deepEqual(pen.p[0], [600, 450])
    assert.ok(pen.p.every(([x, y]) => Math.round(x * 10) === x * 10 && Math.round(y * 10) === y * 10), 'points at a tenth')
    // The text tool put the focus in the label box with the text selected: typing replaced it.
    assert.deepEqual(page.errors, [])
  })

  it('drops a line too short and a stroke of one point, and snaps to whole units without the grid', async () => {
    const page = await openEditor()
    await page.click('#md [data-dt="line"]')
    await dragOn(page, [100, 100], [104, 103])
    assert.deepEqual(await objects(page), [])
    assert.equal(await selected(page), -1)
    await page.click('#md [data-dt="pen"]')
    await clickOn(page, [300, 300])
    assert.deepEqual(await objects(page), [])
    await page.click('#md [data-dp="grid"]')
    assert.equal(await page.$eval('#md .dg', g => g.style.display), 'none')
    await page.click('#md [data-dt="rect"]')
    await dragOn(page, [101, 103], [187, 149])
    const [o] = await objects(page)
    assert.deepEqual([o.x, o.y, o.w, o.h], [101, 103, 86, 46])
  })

  it('moves and resizes in grid steps, within the canvas, and keeps the label box out of the Delete key', async () => {
    const page = await openEditor()
    await page.click('#md [data-dt="rect"]')
    await dragOn(page, [100, 100], [200, 160])
    // Move by dragging the body with the select tool.
    await dragOn(page, [150, 130], [193, 171])
    let [o] = await objects(page)
    assert.deepEqual([o.x, o.y, o.w, o.h], [140, 140, 100, 60])
    // Resize by the south-east handle, then the north-west one past the opposite corner.
    await dragOn(page, [240, 200], [300, 250])
    ;[o] = await objects(page)
    assert.deepEqual([o.x, o.y, o.w, o.h], [140, 140, 160, 110])
    await dragOn(page, [140, 140], [400, 300])
    ;[o] = await objects(page)
    assert.deepEqual([o.x, o.y, o.w, o.h], [300, 250, 100, 50], 'normalised after release')
    // Dragged far past the corner of the canvas: it stays inside.
    await dragOn(page, [350, 275], [2000, 2000])
    ;[o] = await objects(page)
    assert.deepEqual([o.x, o.y], [900, 510])
    // Typing Delete in the label box edits the label only.
    await page.fill('#md [data-dp="tx"]', 'Box')
    await page.focus('#md [data-dp="tx"]')
    await page.keyboard.press('End')
    await page.keyboard.press('Backspace')
    await page.keyboard.press('Home')
    await page.keyboard.press('Delete')
    assert.equal((await objects(page))[0].tx, 'o')
    // Outside the label box, Delete removes the selected object.
    await page.focus('#md .dcan')
    await page.keyboard.press('Delete')
    assert.deepEqual(await objects(page), [])
  })

  it('undoes and redoes every step, from the snapshot taken at opening', async () => {
    const page = await openEditor()
    await page.keyboard.press('Control+z')
    assert.deepEqual(await objects(page), [], 'nothing before the first snapshot')
    await page.click('#md [data-dt="ell"]')
    await clickOn(page, [300, 300])
    await page.click('#md [data-dt="arr"]')
    await dragOn(page, [100, 100], [200, 100])
    // A plain click on an object records a snapshot equal to the drawing.
    await clickOn(page, [300, 300])
    assert.equal(await page.evaluate(() => drw.hist.length), 4)
    await page.focus('#md .dcan')
    await page.keyboard.press('Control+z')
    assert.equal((await objects(page)).length, 2)
    assert.equal(await selected(page), -1, 'undo clears the selection')
    await page.keyboard.press('Control+z')
    assert.deepEqual((await objects(page)).map(o => o.k), ['ell'])
    await page.keyboard.press('Control+y')
    assert.deepEqual((await objects(page)).map(o => o.k), ['ell', 'line'])
    await page.click('#md [data-da="clear"]')
    assert.deepEqual(await objects(page), [])
    await page.click('#md [data-da="undo"]')
    assert.equal((await objects(page)).length, 2, 'clear all is undone')
    // At most 200 steps are kept.
    const kept = await page.evaluate(() => {
      for (let i = 0; i < 300; i++) { drw.o.push({ k: 'text', x: i, y: 10, tx: 'a', fs: 14, s: '#000000' }); drawRecord() }
      return drw.hist.length
    })
    assert.equal(kept, 201)
  })

  it('applies the property bar to the selection, or to the defaults', async () => {
    const page = await openEditor()
    await page.selectOption('#md [data-dp="sw"]', '5')
    await page.$eval('#md [data-dp="f"]', i => { i.value = '#ff0000'; i.dispatchEvent(new Event('input')); i.dispatchEvent(new Event('change')) })
    await page.click('#md [data-dt="rect"]')
    await clickOn(page, [300, 300])
    let [o] = await objects(page)
    assert.deepEqual([o.sw, o.f], [5, '#ff0000'], 'new objects take the defaults')
    await page.click('#md [data-dp="nofill"]')
    ;[o] = await objects(page)
    assert.equal(o.f, 'none')
    await page.click('#md [data-dt="dbl"]')
    await dragOn(page, [100, 100], [200, 100])
    await page.selectOption('#md [data-dp="ar"]', '0')
    await page.click('#md [data-dp="dash"]')
    const line = (await objects(page))[1]
    assert.deepEqual([line.ar, line.dash], [0, true])
    await page.click('#md [data-dt="text"]')
    await clickOn(page, [500, 300])
    await page.$eval('#md [data-dp="f"]', i => { i.value = '#00ff00'; i.dispatchEvent(new Event('input')); i.dispatchEvent(new Event('change')) })
    assert.equal((await objects(page))[2].f, undefined, 'a text never keeps a fill')
  })

  it('shows every text of the dialog in French', async () => {
    const page = await openEditor([NOTE], 'fr')
    const titles = await page.$$eval('#md [data-dt]', b => b.map(b => b.title))
    assert.deepEqual(titles, ['Sélectionner / déplacer', 'Rectangle', 'Boîte arrondie', 'Ellipse', 'Décision (losange)',
      'Table de base de données / classe', 'Ligne', 'Flèche', 'Double flèche', 'Texte', 'Crayon libre'])
    const text = await page.$eval('#md', d => d.textContent)
    for (const s of ['Dessin / diagramme (Ctrl+Shift+D)', 'Remplissage', 'Sans fond', 'Trait', 'Pointillé', 'Aimanter à la grille',
      'Tout effacer', 'Enregistrer', 'Annuler']) assert.ok(text.includes(s), s)
    assert.equal(await page.$eval('#md textarea', t => t.placeholder), 'Texte (une ligne par rang ; tables : titre puis champs)')
  })
})

describe('saving and re-editing a drawing', () => {
  it('saves into the note, re-opens by double-click with the same model, replaces in place; Escape changes nothing', async () => {
    const page = await openEditor()
    await page.click('#md [data-dt="rect"]')
    await dragOn(page, [100, 100], [200, 160])
    await page.click('#md [data-da="save"]')
    let html = await storedHtml(page)
    assert.match(html, /^<p>one<\/p><figure class="fig" data-k="draw" data-j="[^"]*" contenteditable="false"><svg xmlns="http:\/\/www\.w3\.org\/2000\/svg"/)
    const model = await page.$eval('#ed figure', f => JSON.parse(f.dataset.j))
    await page.dblclick('#ed figure')
    await page.waitForFunction(() => document.getElementById('md')?.open)
    assert.deepEqual({ o: await objects(page) }, model)
    await page.click('#md [data-dt="ell"]')
    await clickOn(page, [500, 300])
    await page.click('#md [data-da="save"]')
    html = await storedHtml(page)
    assert.equal((html.match(/<figure/g) || []).length, 1, 'replaced in place')
    assert.deepEqual((await page.$eval('#ed figure', f => JSON.parse(f.dataset.j))).o.map(o => o.k), ['rect', 'ell'])
    // Escape closes without saving.
    await page.dblclick('#ed figure')
    await page.click('#md [data-da="clear"]')
    await page.keyboard.press('Escape')
    await page.waitForFunction(() => !document.getElementById('md')?.open)
    assert.equal(await storedHtml(page), html)
    // Afterwards the toolbar's drawing is a new figure.
    await page.click('[data-e="draw"]')
    await page.click('#md [data-da="save"]')
    assert.equal(((await storedHtml(page)).match(/<figure/g) || []).length, 2)
    const svgs = await page.$$eval('#ed figure', f => f.map(f => f.innerHTML))
    assert.equal(svgs.filter(s => /width="300" height="120" viewBox="0 0 300 120"/.test(s)).length, 1)
  })

  const HOSTILE = [
    { name: 'attribute injection in a colour', o: [{ k: 'rect', x: 10, y: 10, w: 50, h: 50, f: '#fff" onload="alert(1)', s: 'red"/><script>x()</script>', tx: 'a' }] },
    { name: 'NaN and infinite numbers', o: [{ k: 'rect', x: NaN, y: 'Infinity', w: 1e300, h: -1e300, tx: '' }, { k: 'line', x1: null, y1: 1e308, x2: '5', y2: {}, ar: 7 }] },
    { name: 'wrong types', o: [{ k: 'text', x: 10, y: 10, tx: { a: 1 }, fs: 'big', s: 5 }, { k: 'pen', p: 'M0 0' }, { k: 'pen', p: [[1, 2], 'x', [NaN, 3], [4]] }, 7, null, 'rect', { k: 'script' }] },
    { name: 'labels with control characters and markup', o: [{ k: 'ent', x: 10, y: 10, w: 100, h: 80, tx: 'a\u0000b\u0007<c>&"\nd\u001fe' }] },
    { name: 'not a list', o: { 0: { k: 'rect' } } },
    { name: 'ten thousand objects', o: Array.from({ length: 10000 }, (_, i) => ({ k: 'rect', x: i % 900, y: i % 500, w: 20, h: 20, tx: String(i) })) },
  ]

  it('opens hostile stored models safely, and saves valid SVG from them', async () => {
    const page = await openNote()
    for (const row of HOSTILE) {
      // As paste or restore brings it: JSON text in data-j (NaN and Infinity become null there).
      const j = JSON.stringify({ o: row.o })
      const res = await page.evaluate(j => {
        const ed = document.getElementById('ed')
        const f = document.createElement('figure')
        f.className = 'fig'
        f.dataset.k = 'draw'
        f.dataset.j = j
        f.contentEditable = 'false'
        ed.replaceChildren(f)
        f.dispatchEvent(new MouseEvent('dblclick', { bubbles: true }))
        const open = document.getElementById('md')?.open
        const svg = dsvg(drw.o)
        document.getElementById('md').close()
        return { open, n: drw === null ? -1 : 0, svg, toast: document.getElementById('toast').textContent }
      }, j)
      assert.equal(res.open, true, row.name)
      assert.ok(res.svg.length < 5e6, row.name)
      assert.doesNotMatch(res.svg, /onload|<script|NaN|Infinity|e\+/, row.name)
      const file = join(tmp, 'hostile.svg')
      writeFileSync(file, res.svg)
      execFileSync('xmllint', ['--noout', file])
    }
    // Straight from the model reader: numbers clamped, colours #rrggbb, labels text.
    const read = await page.evaluate(() => readDraw({ o: [
      { k: 'rect', x: NaN, y: -5, w: 5000, h: 20, f: '#ABC', s: 'url(x)', sw: 4, fs: 1e9, tx: 12 },
      { k: 'pen', p: [[0.123456789, 9999]], s: '#123456' },
    ] }))
    assert.deepEqual(read.o, [
      { k: 'rect', x: 0, y: 0, w: 1000, h: 20, tx: '12', f: '#aabbcc', s: '#1e293b', sw: 3, fs: 72 },
      { k: 'pen', p: [[0.1, 560]], s: '#123456', sw: 2, fs: 14 },
    ])
    assert.equal(read.bad, false)
    assert.deepEqual(page.errors, [])
  })

  it('opens a figure whose stored model is not JSON as an empty drawing, with a message', async () => {
    const page = await openNote([{ ...NOTE, html: '<figure class="fig" data-k="draw" data-j="{oops" contenteditable="false"><svg></svg></figure>' }])
    await page.dblclick('#ed figure')
    await page.waitForFunction(() => document.getElementById('md')?.open)
    assert.deepEqual(await objects(page), [])
    assert.match(await page.$eval('#toast', t => t.textContent), /could not be read/)
  })
})

// Every kind, every arrow and dash setting, wide labels, glyphs and text at the edges.
const MODELS = [
  { name: 'empty', o: [] },
  { name: 'every kind', o: [
    { k: 'rect', x: 20, y: 20, w: 120, h: 70, tx: 'Start', f: '#ffffff', s: '#1e293b', sw: 2, fs: 14 },
    { k: 'rr', x: 200, y: 20, w: 120, h: 70, tx: 'Rounded\ntwo lines', f: '#dbeafe', s: '#1d4ed8', sw: 3, fs: 12 },
    { k: 'ell', x: 380, y: 20, w: 120, h: 70, tx: 'Ellipse', f: 'none', s: '#16a34a', sw: 1, fs: 18 },
    { k: 'dia', x: 20, y: 150, w: 120, h: 90, tx: 'ok?', f: '#fef3c7', s: '#b45309', sw: 5, fs: 11 },
    { k: 'ent', x: 200, y: 150, w: 150, h: 90, tx: 'Table\nid INT PK\nname TEXT', f: '#ffffff', s: '#4f46e5', sw: 2, fs: 14 },
    { k: 'pen', p: [[400, 150], [420, 180], [450, 160], [480, 230]], s: '#dc2626', sw: 3 },
    { k: 'text', x: 520, y: 60, tx: 'Free text\nsecond line', fs: 24, s: '#0f172a' },
  ] },
  { name: 'label far wider than its box', o: [{ k: 'rect', x: 400, y: 200, w: 20, h: 20, tx: 'A label much wider than the little box it sits in', f: '#ffffff', s: '#000000', sw: 1, fs: 32 }] },
  { name: 'wide glyphs', o: [{ k: 'text', x: 10, y: 10, tx: 'ＷＷＷ 漢字漢字 ﷽', fs: 32, s: '#000000' }] },
  { name: 'line label', o: [{ k: 'line', x1: 100, y1: 30, x2: 120, y2: 30, s: '#000000', sw: 2, fs: 24, ar: 0, tx: 'a long label over a short line' }] },
]

// Red arrows on a transparent background, for the pixel checks.
const ARROWS = { o: [
  { k: 'line', x1: 100, y1: 100, x2: 400, y2: 100, s: '#ff0000', sw: 2, fs: 14, ar: 2 },
  { k: 'line', x1: 100, y1: 200, x2: 400, y2: 200, s: '#ff0000', sw: 2, fs: 14, ar: 0, dash: true },
  { k: 'line', x1: 100, y1: 300, x2: 400, y2: 300, s: '#ff0000', sw: 2, fs: 14, ar: 1 },
] }

describe('the saved drawing', () => {
  const render = (svg, name) => renderSvg(tmp, svg, name)
  const pixels = pngPixels

  it('is valid XML that rsvg-convert renders with nothing clipped', async () => {
    const page = await openNote()
    for (const m of MODELS) {
      const svg = await page.evaluate(o => dsvg(readDraw({ o }).o), m.o)
      if (!m.o.length) assert.equal(svg, '<svg xmlns="http://www.w3.org/2000/svg" width="300" height="120" viewBox="0 0 300 120"></svg>')
      assert.doesNotMatch(svg, /grid|e5e7eb|4f46e5" stroke-dasharray/, 'no grid nor selection marks')
      const { w, h, d } = await pixels(page, render(svg, m.name.replace(/\W/g, '_')))
      const edge = []
      for (let x = 0; x < w; x++) edge.push(d[(x * 4) + 3], d[((h - 1) * w + x) * 4 + 3])
      for (let y = 0; y < h; y++) edge.push(d[(y * w) * 4 + 3], d[(y * w + w - 1) * 4 + 3])
      assert.ok(edge.every(a => a === 0), `${m.name}: the one-pixel border stays transparent`)
      if (m.o.length) assert.ok(d.some((v, i) => i % 4 === 3 && v > 0), `${m.name}: something is drawn`)
    }
  })

  it('starts its view box 14 units plus the stroke width outside the drawing', async () => {
    const page = await openNote()
    const svg = await page.evaluate(() => dsvg([{ k: 'rect', x: 100, y: 50, w: 200, h: 100, tx: '', f: '#ffffff', s: '#000000', sw: 3, fs: 14 }]))
    assert.match(svg, /width="234" height="134" viewBox="83 33 234 134"/)
  })

  it('puts arrowheads and dashes where the model has them', async () => {
    const page = await openNote()
    const svg = await page.evaluate(o => dsvg(o), ARROWS.o)
    const [, vx, vy] = svg.match(/viewBox="(-?\d+) (-?\d+)/).map(Number)
    const { w, d } = await pixels(page, render(svg, 'arrows'))
    const alpha = (x, y) => d[((Math.round(y - vy)) * w + Math.round(x - vx)) * 4 + 3]
    // Arrowheads are wider than the 2-unit line: 3 units beside the axis, 10 units in from the tip.
    const head = (x, y) => alpha(x, y - 3) > 128 && alpha(x, y + 3) > 128
    assert.ok(head(390, 100) && head(110, 100), 'double arrow: both ends')
    assert.ok(!head(250, 100), 'not in the middle')
    assert.ok(head(390, 300) && !head(110, 300), 'arrow: only the end point')
    assert.ok(!head(390, 200) && !head(110, 200), 'plain line: no heads')
    // The dashed line: painted 7, gap 5.
    const along = Array.from({ length: 48 }, (_, i) => alpha(101 + i, 200) > 128)
    assert.ok(along.slice(0, 6).every(Boolean) && along.slice(8, 11).every(v => !v) && along.slice(13, 18).every(Boolean),
      along.map(v => v ? '#' : '.').join(''))
    assert.ok(Array.from({ length: 48 }, (_, i) => alpha(101 + i, 300) > 128).every(Boolean), 'the arrow is solid')
  })
})

describe('opening the editor', () => {
  it('opens an empty drawing from the toolbar command, with a fresh state', async () => {
    const page = await openEditor()
    const state = await page.evaluate(() => ({ o: drw.o, sel: drw.sel, tool: drw.tool, grid: drw.grid, hist: drw.hist.length,
      f: document.querySelector('#md [data-dp="f"]').value, s: document.querySelector('#md [data-dp="s"]').value,
      sw: document.querySelector('#md [data-dp="sw"]').value, fs: document.querySelector('#md [data-dp="fs"]').value,
      vb: document.querySelector('#md .dcan').getAttribute('viewBox'), tools: document.querySelectorAll('#md [data-dt]').length }))
    assert.deepEqual(state, { o: [], sel: -1, tool: 'sel', grid: true, hist: 1, f: '#ffffff', s: '#1e293b', sw: '2', fs: '14',
      vb: '0 0 1000 560', tools: 11 })
    await page.evaluate(() => openDraw({ o: [{ k: 'rect', x: 1, y: 2, w: 3, h: 4 }] }))
    assert.equal((await objects(page)).length, 1)
  })
})
