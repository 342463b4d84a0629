// Drawings and formulas, in headless Chromium and in the real program (WebKitGTK):
// dsvg of 500 objects; the canvas redraw per pointer move with 500 objects and a
// 2000-point stroke; opening a note with 50 drawings; the first opening of the
// formula dialog (KaTeX loaded then); the preview per keystroke; opening a note
// with 200 stored formulas.
/* global writeStore, dsvg, openDraw, drw, drawMove, openMath, mathPreview, kr, KX, closeModal */
import { eachEngine } from './engines.mjs'
import { stats, ms, median } from './figures.mjs'

// 500 objects of every kind, labels included, plus one 2000-point stroke.
function makeObjects() {
  const kinds = ['rect', 'rr', 'ell', 'dia', 'ent', 'line', 'text', 'pen']
  const o = []
  for (let i = 0; i < 500; i++) {
    const k = kinds[i % kinds.length], x = (i * 37) % 900, y = (i * 53) % 500
    if (k === 'line') o.push({ k, x1: x, y1: y, x2: x + 60, y2: y + 30, s: '#1e293b', sw: 2, fs: 14, ar: i % 3, tx: i % 2 ? 'yes' : '' })
    else if (k === 'text') o.push({ k, x, y, tx: 'Text ' + i, fs: 14, s: '#1e293b' })
    else if (k === 'pen') o.push({ k, p: Array.from({ length: 20 }, (_, j) => [x + j, y + (j % 5)]), s: '#dc2626', sw: 2 })
    else o.push({ k, x, y, w: 80, h: 40, tx: k === 'ent' ? 'Table\nid INT PK\nname TEXT' : 'Box ' + i, f: '#ffffff', s: '#1e293b', sw: 2, fs: 14 })
  }
  return o
}

function seedFigures(objects, figures, formulas) {
  const fig = `<figure class="fig" data-k="draw" data-j="${JSON.stringify({ o: objects.slice(0, 10) }).replace(/&/g, '&amp;').replace(/"/g, '&quot;')}" contenteditable="false">${dsvg(objects.slice(0, 10))}</figure>`
  const prep = formulas ? KX() : Promise.resolve()
  return prep.then(() => {
    const f = formulas ? `<span class="mf" data-tex="\\frac{a}{b}+\\sqrt{x^2}" contenteditable="false">${kr('\\frac{a}{b}+\\sqrt{x^2}', false)}</span>` : ''
    const html = '<p>a</p>' + (fig + '<p>text</p>').repeat(figures) + ('<p>x ' + f + ' y</p>').repeat(formulas)
    const db = { lang: 'en', theme: 'light', tour: 1, cats: [{ id: 'c0', name: 'Work' }], todos: [],
      notes: [{ id: 'n1', cat: 'c0', title: 'Figures', html, ts: 1, cr: 1 }] }
    return writeStore('plumo', JSON.stringify(db)).then(() => html.length)
  })
}

// Opening the note and laying it out, as a click on it does.
function timeOpen() {
  const t0 = performance.now()
  open('n1')
  void document.getElementById('ed').offsetHeight
  const t = performance.now() - t0
  open(null)
  return t
}

async function drawings(engine) {
  const page = await engine.open({ seed: seedFigures, args: [OBJECTS, 50, 0] })
  const d = await page.run(o => {
    const times = []
    for (let i = 0; i < 30; i++) { const t0 = performance.now(); dsvg(o); times.push(performance.now() - t0) }
    return { times, len: dsvg(o).length }
  }, OBJECTS)
  console.log(`  dsvg, 500 objects (${(d.len / 1024).toFixed(0)} KB): ${ms(median(d.times))} median of ${d.times.length}`)
  const moves = await page.run(o => {
    open('n1')
    o.push({ k: 'pen', p: Array.from({ length: 2000 }, (_, j) => [100 + (j % 800), 100 + (j % 300)]), s: '#000000', sw: 2 })
    openDraw({ o })
    const c = drw.can.getBoundingClientRect()
    const times = []
    // Moving the stroke (the heaviest object) and a box, one pointer step at a time.
    for (const sel of [o.length - 1, 0]) {
      drw.sel = sel
      drw.drag = { mode: 'move', pt: [500, 300], h: '', snap: JSON.parse(JSON.stringify(drw.o[sel])), id: 1 }
      for (let i = 0; i < 40; i++) {
        const t0 = performance.now()
        drawMove({ pointerId: 1, clientX: c.left + c.width / 2 + i, clientY: c.top + c.height / 2 + i })
        times.push(performance.now() - t0)
      }
    }
    drw.drag = null
    closeModal()
    return times
  }, OBJECTS)
  const s = stats(moves)
  console.log(`  canvas redraw per pointer move, 500 objects + 2000-point stroke: p50 ${ms(s.p50)}, p95 ${ms(s.p95)}, max ${ms(s.max)}`)
  const opens = []
  for (let i = 0; i < 7; i++) opens.push(await page.run(timeOpen))
  console.log(`  opening a note with 50 drawings (${(page.seeded / 1024).toFixed(0)} KB): ${ms(median(opens))} median of ${opens.length}`)
  await page.close()
}

async function formulas(engine) {
  const firsts = []
  for (let i = 0; i < 3; i++) {
    const page = await engine.open({})
    firsts.push(await page.run(() => {
      const t0 = performance.now()
      return openMath().then(() => performance.now() - t0)
    }))
    await page.close()
  }
  console.log(`  first opening of the formula dialog, KaTeX loaded then: ${ms(median(firsts))} median (${firsts.map(v => v.toFixed(0)).join(', ')})`)
  const page = await engine.open({ seed: seedFigures, args: [[], 0, 200] })
  const keys = await page.run(() => openMath().then(() => {
    const box = document.querySelector('#md [data-mx]')
    const times = []
    const src = '\\int_{0}^{1} \\frac{x^{2}}{\\sqrt{1+x}}\\,dx + \\sum_{i=1}^{n} i^{2}'
    for (let i = 1; i <= src.length; i++) {
      box.value = src.slice(0, i)
      const t0 = performance.now()
      mathPreview()
      void document.querySelector('#md .mprev').offsetHeight
      times.push(performance.now() - t0)
    }
    closeModal()
    return times
  }))
  const s = stats(keys)
  console.log(`  formula preview per keystroke: p50 ${ms(s.p50)}, p95 ${ms(s.p95)}, max ${ms(s.max)}`)
  await page.reload()
  const opens = []
  for (let i = 0; i < 7; i++) opens.push(await page.run(timeOpen))
  console.log(`  opening a note with 200 stored formulas: ${ms(median(opens))} median of ${opens.length}`)
  await page.close()
}

const OBJECTS = makeObjects()

await eachEngine(async engine => {
  console.log(engine.label + ':')
  await drawings(engine)
  await formulas(engine)
})
