// Drawings, charts and formulas in the real program: a diagram drawn with the
// mouse, a chart of a workbook imported through its dialog, and a formula typeset
// with KaTeX's own fonts (served by the page, no network) stay in the note after
// Quit and a new start, and a double-click re-opens the drawing and the chart on
// the same model.
import { describe, it, before, after, afterEach } from 'node:test'
import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import { mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
/* global newNote, db, drw, chs */
import { startDesktop, waitUntil } from './harness.mjs'

async function started(desktop) {
  const app = await desktop.launch([])
  const page = await app.connect()
  await page.waitForBoot()
  return { app, page }
}

async function quit(desktop, app) {
  assert.deepEqual(await desktop.clickTray('Quit'), { clicked: 'Quit' })
  assert.deepEqual(await app.exited, { code: 0, signal: null })
}

const element = async (page, sel) => Object.values(await page.send('POST', `/session/${page.sid}/element`, { using: 'css selector', value: sel }))[0]
const click = async (page, sel) => page.send('POST', `/session/${page.sid}/element/${await element(page, sel)}/click`, {})
const mouse = (page, actions) => page.send('POST', `/session/${page.sid}/actions`, {
  actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions }],
})

// Canvas units to viewport pixels.
const at = (page, x, y) => page.run((x, y) => {
  const p = new DOMPoint(x, y).matrixTransform(document.querySelector('#md .dcan').getScreenCTM())
  return [Math.round(p.x), Math.round(p.y)]
}, x, y)

async function dragOn(page, from, to) {
  const [a, b] = await at(page, ...from)
  const [c, d] = await at(page, ...to)
  const move = (x, y) => ({ type: 'pointerMove', origin: 'viewport', x, y, duration: 0 })
  await mouse(page, [move(a, b), { type: 'pointerDown', button: 0 }, move((a + c) >> 1, (b + d) >> 1), move(c, d),
    { type: 'pointerUp', button: 0 }])
}

describe('figures and formulas in the real program', () => {
  let desktop
  before(async () => { desktop = await startDesktop() })
  after(async () => { await desktop?.close() })
  afterEach(async () => { await desktop?.stopApps() })

  it('keeps a drawing made with the mouse across Quit and a new start, and re-opens it on the same model', async () => {
    const first = await started(desktop)
    await first.page.run(() => newNote())
    await click(first.page, '[data-e="draw"]')
    await waitUntil(() => first.page.run(() => document.getElementById('md')?.open === true), { what: 'the drawing dialog' })
    await click(first.page, '#md [data-dt="rect"]')
    await dragOn(first.page, [100, 100], [300, 200])
    await click(first.page, '#md [data-dt="arr"]')
    await dragOn(first.page, [300, 150], [500, 150])
    const drawn = await first.page.run(() => JSON.parse(JSON.stringify(drw.o)))
    assert.deepEqual(drawn.map(o => o.k), ['rect', 'line'])
    assert.deepEqual([drawn[0].x, drawn[0].y, drawn[0].w, drawn[0].h], [100, 100, 200, 100])
    assert.deepEqual([drawn[1].x1, drawn[1].y1, drawn[1].x2, drawn[1].y2, drawn[1].ar], [300, 150, 500, 150, 1])
    await click(first.page, '#md [data-da="save"]')
    const saved = await first.page.run(() => JSON.parse(document.querySelector('#ed figure.fig').dataset.j))
    assert.deepEqual(saved, { o: drawn })
    await quit(desktop, first.app)

    const second = await started(desktop)
    const id = await second.page.run(() => db.notes.find(n => n.html.includes('<figure')).id)
    await click(second.page, `[data-n="${id}"]`)
    const fig = await second.page.run(() => {
      const f = document.querySelector('#ed figure.fig')
      const r = f.getBoundingClientRect()
      return { j: JSON.parse(f.dataset.j), k: f.dataset.k, ce: f.getAttribute('contenteditable'), svg: !!f.querySelector('svg polygon'),
        x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) }
    })
    assert.deepEqual([fig.j, fig.k, fig.ce, fig.svg], [{ o: drawn }, 'draw', 'false', true])
    // The double-click as the web view delivers it: two real clicks can be too far apart on a loaded machine.
    await second.page.run(() => document.querySelector('#ed figure.fig svg').dispatchEvent(new MouseEvent('dblclick', { bubbles: true, cancelable: true })))
    await waitUntil(() => second.page.run(() => document.getElementById('md')?.open === true), { what: 'the re-opened drawing' })
    assert.deepEqual(await second.page.run(() => JSON.parse(JSON.stringify(drw.o))), drawn)
  })

  it('charts a workbook imported through the dialog, keeps it across Quit and a new start, and re-opens its data', async () => {
    const dir = mkdtempSync(join(tmpdir(), 'plumo-chart-e2e-'))
    try {
      const book = join(dir, 'sales.xlsx')
      execFileSync('/usr/bin/python3', ['-c', String.raw`
import sys, openpyxl
wb = openpyxl.Workbook()
for r in [['', 'North', 'South'], ['Q1', 5, 7.5], ['Q2', 6, 4], ['Q3', 9, 8]]: wb.active.append(r)
wb.save(sys.argv[1])`, book])
      const first = await started(desktop)
      await first.page.run(() => newNote())
      await click(first.page, '#ed')
      await click(first.page, '[data-e="chart"]')
      await waitUntil(() => first.page.run(() => !!document.querySelector('#md .cprev svg')), { what: 'the chart dialog' })
      // The file field takes the path as the file chooser would give it.
      await first.page.send('POST', `/session/${first.page.sid}/element/${await element(first.page, '#md [data-cf]')}/value`, { text: book })
      const want = [['', 'North', 'South'], ['Q1', '5', '7.5'], ['Q2', '6', '4'], ['Q3', '9', '8']]
      await waitUntil(() => first.page.run(() => chs.rows[0][1] === 'North'), { what: 'the imported workbook in the grid' })
      assert.deepEqual(await first.page.run(() => chs.rows), want)
      await click(first.page, '#md [data-ca="insert"]')
      const saved = await first.page.run(() => JSON.parse(document.querySelector('#ed figure.fig').dataset.j))
      assert.deepEqual(saved, { t: 'bar', title: '', rows: want })
      await quit(desktop, first.app)

      const second = await started(desktop)
      const id = await second.page.run(() => db.notes.find(n => n.html.includes('data-k="chart"')).id)
      await click(second.page, `[data-n="${id}"]`)
      const fig = await second.page.run(() => {
        const f = document.querySelector('#ed figure.fig')
        return { j: JSON.parse(f.dataset.j), bars: f.querySelectorAll('svg rect[fill="#4f46e5"]').length }
      })
      assert.deepEqual(fig, { j: saved, bars: 4 }, 'three bars and a legend square of the first series')
      await second.page.run(() => document.querySelector('#ed figure.fig svg').dispatchEvent(new MouseEvent('dblclick', { bubbles: true, cancelable: true })))
      await waitUntil(() => second.page.run(() => document.getElementById('md')?.open === true && !!document.querySelector('#md .cgrid input')), { what: 'the re-opened chart' })
      assert.deepEqual(await second.page.run(() => [chs.t, chs.rows, document.querySelector('#md .cgrid input[data-r="1"][data-c="2"]').value]), ['bar', want, '7.5'])
    } finally {
      rmSync(dir, { recursive: true, force: true })
    }
  })

  it('typesets a formula with KaTeX fonts from the page and keeps it across Quit and a new start', async () => {
    const first = await started(desktop)
    await first.page.run(() => newNote())
    await click(first.page, '#ed')
    await click(first.page, '[data-e="math"]')
    await waitUntil(() => first.page.run(() => !!document.querySelector('#md .mprev .katex')), { what: 'the formula dialog' })
    await click(first.page, '#md [data-ma="insert"]')
    const typeset = () => first.page.run(() => {
      const el = document.querySelector('#ed .mf .katex .mord.mathnormal')
      return !!el && getComputedStyle(el).fontFamily.includes('KaTeX_Math') && document.fonts.check('16px KaTeX_Math')
    })
    await waitUntil(typeset, { what: 'KaTeX fonts in the note' })
    // The faces come from the style sheet's folder in the page; nothing else is allowed to serve fonts.
    const from = await first.page.run(() => ({
      css: document.querySelector('link[href*="katex"]').href,
      faces: [...document.fonts].filter(f => f.family.replace(/"/g, '').startsWith('KaTeX_') && f.status === 'loaded').length,
    }))
    assert.equal(from.css, 'plumo://app/vendor/katex/katex.min.css')
    assert.ok(from.faces > 0)
    const tex = await first.page.run(() => document.querySelector('#ed .mf').dataset.tex)
    assert.equal(tex, '\\frac{a}{b}')
    await quit(desktop, first.app)

    const second = await started(desktop)
    const id = await second.page.run(() => db.notes.find(n => n.html.includes('class="mf"')).id)
    await click(second.page, `[data-n="${id}"]`)
    await waitUntil(() => second.page.run(() => {
      const m = document.querySelector('#ed .mf .katex')
      return !!m && getComputedStyle(m).fontFamily.includes('KaTeX_Main') && document.querySelector('#ed .mf').dataset.tex === '\\frac{a}{b}'
    }), { what: 'the stored formula typeset after a new start' })
  })
})
