// Charts: numbers read from cells, axis ticks that stay finite and bounded, labels,
// every kind's SVG judged by xmllint and rendered by rsvg-convert, hostile rows and
// titles, and the dialog (grid, paste, rows and columns, import, insert, re-edit,
// insert as table, the table bar and the shortcuts).
import { describe, it, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import { mkdtempSync, writeFileSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
/* global readStore, num, nice, fm, cut, chartSvg, chs, SAMPLE, editing, REOPEN */
import { renderSvg, pngPixels } from './svg-oracle.mjs'
import { setup } from './harness.mjs'

const NOTE = { id: 'n1', cat: 'c0', title: 'Plans', html: '<p>one two</p>', ts: 1000, cr: 1000 }
const db = (notes, lang = 'en') => ({ lang, theme: 'light', tour: 1, cats: [{ id: 'c0', name: 'Work' }], notes, todos: [] })
const TABLE = '<table class="tb"><tbody><tr><td>&nbsp;</td><td>A&nbsp;b</td></tr><tr><td>x</td><td> 3 </td></tr><tr><td>y</td><td>4</td></tr></tbody></table>'

let h, tmp
before(async () => { h = await setup(); tmp = mkdtempSync(join(tmpdir(), 'plumo-chart-')) })
after(async () => { await h.close(); rmSync(tmp, { recursive: true, force: true }) })

async function openNote(notes = [NOTE], lang) {
  const page = await h.open({ storage: { plumo: db(notes, lang) } })
  await page.click('[data-n="n1"]')
  await page.waitForFunction(() => document.getElementById('ed').isContentEditable)
  return page
}

async function openDialog(notes, lang) {
  const page = await openNote(notes, lang)
  await page.click('#ed')
  await page.click('[data-e="chart"]')
  await page.waitForFunction(() => document.getElementById('md')?.open && !!document.querySelector('#md .cprev svg'))
  return page
}

async function storedHtml(page) {
  await page.waitForFunction(() => {
    const n = JSON.parse(readStore('plumo')).notes.find(n => n.id === 'n1')
    return n && n.html === document.getElementById('ed').innerHTML
  }, null, { timeout: 3000 })
  return page.evaluate(() => JSON.parse(readStore('plumo')).notes[0].html)
}

const grid = page => page.evaluate(() => chs.rows.map(r => r.slice()))
const cell = (r, c) => `#md .cgrid input[data-r="${r}"][data-c="${c}"]`

describe('reading and scaling', () => {
  it('reads numbers from cells, with a decimal comma and spaces, and counts 1e999 as missing', async () => {
    const page = await openNote()
    const CASES = [['12', 12], ['1,5', 1.5], ['1 234,5', 1234.5], ['1,234.5', 1.234], [' -3e2 kg', -300], ['+7.', 7],
      ['abc', null], ['', null], ['1e999', null], ['-1e999', null], ['.5', null], [null, null], [{}, null]]
    const got = await page.evaluate(c => c.map(([s]) => num(s)), CASES)
    assert.deepEqual(got, CASES.map(c => c[1]))
  })

  it('makes ticks by index: finite, ordered, at most 51, never a zero range', async () => {
    const page = await openNote()
    const CASES = [
      [0, 22, [0, 5, 10, 15, 20, 25]],
      [8, 22, [8, 10, 12, 14, 16, 18, 20, 22]],
      [3, 3, [3, 3.2, 3.4, 3.6, 3.8, 4]],
      // Below float precision the step stops moving: the two bounds, which the page once looped on.
      [20000000000000000, 20000000000000004, [20000000000000000, 20000000000000004]],
      [5, 5.000000000001, [5, 5.000000000001]],
      [10, 2, [2, 4, 6, 8, 10]],
      [-1e308, 1e308, null],
      [0, Infinity, null],
    ]
    for (const [a, b, want] of CASES) {
      const { ticks } = await page.evaluate(([a, b]) => nice(a, b), [a, b])
      assert.ok(ticks.length >= 2 && ticks.length <= 51, `${a}..${b}: ${ticks.length} ticks`)
      assert.ok(ticks.every(Number.isFinite) && ticks.every((v, i) => !i || v > ticks[i - 1]), `${a}..${b}: ${ticks}`)
      if (want) assert.deepEqual(ticks, want)
    }
  })

  it('labels ticks with k and M, and keeps digits that tell small ticks apart; cuts by code points', async () => {
    const page = await openNote()
    const got = await page.evaluate(() => {
      const small = nice(0.0001, 0.0005)
      return [fm(25000), fm(1500000), fm(1234.56789), fm(-0.0001), fm(0), small.ticks.map(v => fm(v, small.step)),
        cut('abcdefgh', 6), cut('abc', 6), cut('😀😀😀😀😀😀😀', 6), cut('abcdef', 6)]
    })
    assert.deepEqual(got, ['25k', '1.5M', '1234.568', '0', '0', ['0.0001', '0.0002', '0.0003', '0.0004', '0.0005'],
      'abcde…', 'abc', '😀😀😀😀😀…', 'abcdef'])
  })
})

describe('the drawing', () => {
  const KINDS = ['line', 'bar', 'barh', 'hist', 'candle', 'pie']
  const DATA = {
    sample: null,
    candle: [['', 'Open', 'High', 'Low', 'Close'], ['Mon', '10', '14', '9', '13'], ['Tue', '13', '12', '15', '11'], ['Wed', '11', '', '10', '12'], ['Thu', '12', '16', '11', '15']],
    hostile: [['<b>&"', 'a\u0001b</svg>', 'x"y'], ['Ω😀'.repeat(20), '1', '2'], [7, 3, null], [{ a: 1 }, ['x'], true], ['k', 'NaN', '1e999']],
    far: [['', 'v'], ['a', '20000000000000000'], ['b', '20000000000000004']],
    tiny: [['', 'v', 'w'], ['a', '5', '5.000000000001'], ['b', '0.0001', '0.0005']],
    many: [['', ...Array.from({ length: 9 }, (_, j) => 'S' + j)], ...Array.from({ length: 11 }, (_, i) => ['category ' + i, ...Array.from({ length: 9 }, (_, j) => String(i + j))])],
    huge: [['', 'v'], ['a', '1e308'], ['b', '-1e308'], ['c', '1.7e308']],
  }

  const render = (svg, name) => renderSvg(tmp, svg, name)
  const pixels = pngPixels

  it('is valid XML that rsvg-convert renders, for every kind and every data set, with no NaN', async () => {
    const page = await openNote()
    for (const [set, rows] of Object.entries(DATA)) {
      for (const kind of KINDS) {
        const svg = await page.evaluate(([k, rows, title]) => chartSvg(k, rows || SAMPLE, title), [kind, rows, set === 'hostile' ? 'T <i>"\u0007' : set])
        // eslint-disable-next-line no-control-regex
        assert.doesNotMatch(svg, /NaN|Infinity|<b>|<i>|\u0001|\u0007/, `${set}/${kind}`)
        const png = render(svg, `${set}-${kind}`)
        assert.ok(png.length > 100, `${set}/${kind} renders`)
      }
    }
    assert.deepEqual(page.errors, [])
  })

  it('draws the sample bar chart with its first bar in the first colour, from 0 on a 0 to 25 axis, and a legend', async () => {
    const page = await openNote()
    const svg = await page.evaluate(() => chartSvg('bar', SAMPLE, ''))
    // Plot from y 18 to 316 (legend below); the slot of Jan is 140 wide, its first bar 54.6 wide from x 77.4; 12 of 25 is y 172.96.
    assert.match(svg, /<rect x="77.4" y="172.96" width="54.6" height="143.04" fill="#4f46e5"><title>Sales \/ Jan: 12<\/title><\/rect>/)
    assert.deepEqual([...svg.matchAll(/text-anchor="end">([^<]*)</g)].map(m => m[1]), ['0', '5', '10', '15', '20', '25'])
    assert.match(svg, /<rect x="62" y="360" width="10" height="10" fill="#4f46e5"\/><text x="76" y="369" font-size="11" fill="#475569">Sales<\/text>/)
    const { w, d } = await pixels(page, render(svg, 'sample'))
    const at = (x, y) => d.slice((y * w + x) * 4, (y * w + x) * 4 + 3)
    assert.deepEqual(at(104, 250), [0x4f, 0x46, 0xe5], 'inside the first bar')
    assert.deepEqual(at(104, 160), [255, 255, 255], 'above it')
    assert.deepEqual(at(160, 250), [0xf5, 0x9e, 0x0b], 'the second series beside it')
  })

  it('follows the rules of each kind on the edge cases', async () => {
    const page = await openNote()
    const got = await page.evaluate(() => {
      const ticks = s => [...s.matchAll(/<text x="56" y="[^"]*" font-size="11" fill="#475569" text-anchor="end">([^<]*)</g)].map(m => m[1])
      const bins = rows => (chartSvg('hist', rows, '').match(/fill="#4f46e5" stroke="#fff"/g) || []).length
      const values = n => [['', 'v'], ...Array.from({ length: n }, (_, i) => ['', String(i)])]
      const pie = chartSvg('pie', [['', 'v'], ['a', '-5'], ['b', '0'], ['', '5']], '')
      const candle = chartSvg('candle', [['', 'O', 'H', 'L', 'C'], ['Mon', '1', '3', '0', '2'], ['Tue', '2', '3', '1', '']], '')
      const many = chartSvg('bar', [['', ...Array.from({ length: 9 }, (_, j) => 'S' + j)], ...Array.from({ length: 11 }, (_, i) => ['category' + i, ...Array.from({ length: 9 }, () => '1')])], '')
      return {
        line: ticks(chartSvg('line', SAMPLE, '')),
        oneColumn: [ticks(chartSvg('bar', [['x'], ['a'], ['b']], '')), /font-size="11" fill="#475569" text-anchor="middle">a</.test(chartSvg('bar', [['x'], ['a'], ['b']], ''))],
        pie: [...pie.matchAll(/font-size="12" fill="#475569">([^<]*)</g)].map(m => m[1]),
        pieSlices: (pie.match(/<path|<circle/g) || []).length,
        zeroPie: [...chartSvg('pie', [['', 'v'], ['a', '0'], ['b', '0']], '').matchAll(/— ([^<]*)</g)].map(m => m[1]),
        bins: [bins(values(2)), bins(values(100)), bins(values(1000))],
        candle: [(candle.match(/#16a34a|#dc2626/g) || []).length, /font-size="10"[^>]*>Tue</.test(candle)],
        many: [/font-size="10" fill="#475569" text-anchor="middle">categ…</.test(many), (many.match(/fill="#4f46e5"/g) || []).length],
        big: [ticks(chartSvg('bar', [['', 'v'], ['a', '25000']], '')).pop(), ticks(chartSvg('bar', [['', 'v'], ['a', '1500000']], '')).pop()],
        title: /<text x="320" y="26" font-size="16" fill="#111" text-anchor="middle" font-weight="700">Q1 &amp; &lt;Q2&gt;<\/text>/.test(chartSvg('bar', SAMPLE, 'Q1 & <Q2>')),
      }
    })
    assert.deepEqual(got.line, ['8', '10', '12', '14', '16', '18', '20', '22'])
    assert.deepEqual(got.oneColumn, [['0', '0.2', '0.4', '0.6', '0.8', '1'], true])
    assert.deepEqual(got.pie, ['a — 0.0%', 'b — 0.0%', '#3 — 100.0%'])
    assert.equal(got.pieSlices, 1, 'the whole is one full circle; negative and zero values get no slice')
    assert.deepEqual(got.zeroPie, ['0.0%', '0.0%'])
    assert.deepEqual(got.bins, [3, 10, 20])
    assert.deepEqual(got.candle, [2, false], 'a row without close keeps its slot empty and unlabelled')
    // Eleven categories: labels at size 10, cut to 6; the ninth series takes the first colour again (bars plus its legend square).
    assert.deepEqual(got.many, [true, 11 * 2 + 2])
    assert.deepEqual(got.big, ['25k', '1.5M'])
    assert.equal(got.title, true)
  })
})

describe('the dialog', () => {
  it('opens from the toolbar and Ctrl+Shift+G on the sample bar chart; Ctrl+Shift+D and Ctrl+Shift+M open the drawing and the formula', async () => {
    const page = await openDialog()
    assert.deepEqual(await page.evaluate(() => [chs.t, chs.title, chs.rows]), ['bar', '', [['', 'Sales', 'Costs'], ['Jan', '12', '8'], ['Feb', '19', '11'], ['Mar', '14', '9'], ['Apr', '22', '13']]])
    assert.equal(await page.$eval('#md .chint', e => e.textContent), 'Type or paste data (Ctrl+V from Excel). First row = series names, first column = labels.')
    await page.keyboard.press('Escape')
    await page.waitForFunction(() => !document.getElementById('md').open)
    await page.click('#ed')
    await page.keyboard.press('Control+Shift+G')
    await page.waitForFunction(() => document.querySelector('#md .cgrid input'))
    await page.keyboard.press('Escape')
    await page.waitForFunction(() => !document.getElementById('md').open)
    await page.keyboard.press('Control+Shift+D')
    await page.waitForFunction(() => document.querySelector('#md .dcan'))
    await page.keyboard.press('Escape')
    await page.waitForFunction(() => !document.getElementById('md').open)
    await page.keyboard.press('Control+Shift+M')
    await page.waitForFunction(() => document.querySelector('#md .mprev'))
    assert.deepEqual(page.errors, [])
  })

  it('edits the grid in place, pastes tab-separated lines, and keeps at least two rows and columns', async () => {
    const page = await openDialog()
    await page.click(cell(1, 1))
    await page.keyboard.press('End')
    await page.keyboard.type('5')
    assert.equal(await page.evaluate(() => chs.rows[1][1]), '125')
    assert.equal(await page.evaluate(() => document.activeElement.matches('input[data-r="1"][data-c="1"]')), true, 'the grid is not rebuilt')
    assert.match(await page.$eval('#md .cprev', e => e.innerHTML), /Sales \/ Jan: 125/)
    await page.selectOption('#md [data-ct]', 'candle')
    assert.equal(await page.$eval('#md .chint', e => e.textContent), 'Candlestick: columns = Open, High, Low, Close.')
    await page.fill('#md [data-cti]', 'Q<1>')
    assert.match(await page.$eval('#md .cprev', e => e.innerHTML), /Q&lt;1&gt;/)
    // Three lines pasted into the second cell of the last row.
    await page.evaluate(() => {
      const el = document.querySelector('#md .cgrid input[data-r="4"][data-c="1"]')
      const dt = new DataTransfer()
      dt.setData('text/plain', 'a\tb\tc\td\r\n1\t2\n"x\ty"\r\n')
      el.dispatchEvent(new ClipboardEvent('paste', { clipboardData: dt, bubbles: true, cancelable: true }))
    })
    assert.deepEqual((await grid(page)).slice(3), [['Mar', '14', '9', '', ''], ['Apr', 'a', 'b', 'c', 'd'], ['', '1', '2', '', ''], ['', 'x\ty', '', '', '']])
    assert.equal(await page.$$eval('#md .cgrid tr', r => r.length), 7)
    await page.click('#md [data-ca="addr"]')
    await page.click('#md [data-ca="addc"]')
    assert.deepEqual((await grid(page)).map(r => r.length), [6, 6, 6, 6, 6, 6, 6, 6])
    for (let i = 0; i < 10; i++) {
      await page.click('#md [data-ca="delr"]')
      await page.click('#md [data-ca="delc"]')
    }
    assert.deepEqual(await grid(page), [['', 'Sales'], ['Jan', '125']])
    assert.deepEqual(page.errors, [])
  })

  it('inserts the chart at the caret, re-opens it by double-click and replaces it in place', async () => {
    const page = await openNote()
    await page.evaluate(() => {
      const ed = document.getElementById('ed')
      ed.focus()
      getSelection().collapse(ed.querySelector('p').firstChild, 3)
    })
    await page.click('[data-e="chart"]')
    await page.waitForFunction(() => document.querySelector('#md .cprev svg'))
    await page.selectOption('#md [data-ct]', 'line')
    await page.fill('#md [data-cti]', 'Trend')
    await page.click('#md [data-ca="insert"]')
    let html = await storedHtml(page)
    assert.match(html, /^<p>one<\/p><figure class="fig" data-k="chart" data-j="[^"]*" contenteditable="false"><svg xmlns="http:\/\/www.w3.org\/2000\/svg" width="640" height="380"[^]*<\/figure><p><br><\/p><p>(?:&nbsp;| )?two<\/p>$/)
    const model = await page.$eval('#ed figure', f => JSON.parse(f.dataset.j))
    assert.deepEqual(model, { t: 'line', title: 'Trend', rows: SAMPLE_ROWS })
    await page.dblclick('#ed figure')
    await page.waitForFunction(() => document.querySelector('#md .cprev svg'))
    assert.deepEqual(await page.evaluate(() => [chs.t, chs.title, chs.rows]), ['line', 'Trend', SAMPLE_ROWS])
    await page.selectOption('#md [data-ct]', 'pie')
    await page.click('#md [data-ca="insert"]')
    html = await storedHtml(page)
    assert.equal((html.match(/<figure/g) || []).length, 1, 'replaced in place')
    assert.equal(await page.$eval('#ed figure', f => JSON.parse(f.dataset.j).t), 'pie')
    assert.match(html, /<path d="M190,/)
  })

  it('turns a table of the note into a new chart, even after a cancelled re-edit, and inserts the grid as a table at the caret', async () => {
    const fig = '<figure class="fig" data-k="chart" data-j="{&quot;t&quot;:&quot;pie&quot;,&quot;title&quot;:&quot;&quot;,&quot;rows&quot;:[[&quot;&quot;,&quot;v&quot;],[&quot;a&quot;,&quot;1&quot;]]}" contenteditable="false"><svg xmlns="http://www.w3.org/2000/svg" width="640" height="380"></svg></figure>'
    const page = await openNote([{ ...NOTE, html: '<p>one two</p>' + fig + TABLE + '<p>end</p>' }])
    await page.dblclick('#ed figure')
    await page.waitForFunction(() => document.querySelector('#md .cprev svg'))
    await page.keyboard.press('Escape')
    await page.waitForFunction(() => !document.getElementById('md').open && editing === null)
    await page.click('#ed td >> nth=3')
    await page.click('#tbar [data-t="ch"]')
    await page.waitForFunction(() => document.querySelector('#md .cprev svg'))
    assert.deepEqual(await page.evaluate(() => [chs.t, chs.title, chs.rows]), ['bar', '', [['', 'A b'], ['x', '3'], ['y', '4']]])
    await page.click('#md [data-ca="insert"]')
    const html = await storedHtml(page)
    assert.equal((html.match(/<figure/g) || []).length, 2)
    assert.ok(html.includes(fig), 'the earlier chart is unchanged')
    // Insert as table, at the caret left after "one".
    await page.evaluate(() => {
      const p = document.querySelector('#ed p')
      document.getElementById('ed').focus()
      getSelection().collapse(p.firstChild, 3)
    })
    await page.click('[data-e="chart"]')
    await page.waitForFunction(() => document.querySelector('#md .cprev svg'))
    await page.fill(cell(1, 0), 'J&<an>')
    await page.fill(cell(2, 2), '')
    await page.click('#md [data-ca="table"]')
    const after = await storedHtml(page)
    assert.match(after, /^<p>one<\/p><table class="tb"><tbody><tr><td>&nbsp;<\/td><td>Sales<\/td><td>Costs<\/td><\/tr><tr><td>J&amp;&lt;an&gt;<\/td><td>12<\/td><td>8<\/td><\/tr><tr><td>Feb<\/td><td>19<\/td><td>&nbsp;<\/td><\/tr>/)
    assert.deepEqual(page.errors, [])
  })

  it('imports a workbook and a CSV into the grid, and leaves the grid alone on a failure', async () => {
    execFileSync('/usr/bin/python3', ['-c', String.raw`
import sys, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
for r in [['', 'North', 'South'], ['Q1', 5, 7.5], ['Q2', 6]]: ws.append(r)
wb.save(sys.argv[1])`, join(tmp, 'book.xlsx')])
    writeFileSync(join(tmp, 'data.csv'), 'k;v\nun;1,5\n')
    writeFileSync(join(tmp, 'bad.xlsx'), 'not a zip')
    const page = await openDialog()
    await page.setInputFiles('#md [data-cf]', join(tmp, 'book.xlsx'))
    await page.waitForFunction(() => chs.rows[0][1] === 'North')
    assert.deepEqual(await grid(page), [['', 'North', 'South'], ['Q1', '5', '7.5'], ['Q2', '6', '']])
    assert.equal(await page.$eval(cell(1, 2), e => e.value), '7.5')
    await page.setInputFiles('#md [data-cf]', join(tmp, 'bad.xlsx'))
    await page.waitForFunction(() => document.getElementById('toast').textContent.includes('Not a zip file'))
    assert.equal((await grid(page))[0][1], 'North')
    await page.setInputFiles('#md [data-cf]', join(tmp, 'data.csv'))
    await page.waitForFunction(() => chs.rows[0][0] === 'k')
    assert.deepEqual(await grid(page), [['k', 'v'], ['un', '1,5']])
    assert.match(await page.$eval('#md .cprev', e => e.innerHTML), /v \/ un: 1.5/)
  })

  it('opens stored models that are not what they should be, without a crash', async () => {
    const page = await openNote()
    const MODELS = [
      ['rows of wrong types', { t: 'bar', title: 5, rows: [[1, { a: 1 }, null], 'x', [true, 2, [3]]] }, [['1', '', ''], ['', '', ''], ['true', '2', '']]],
      ['an unknown type', { t: '<script>', title: 'x', rows: [['a', 'b'], ['c', '1']] }, [['a', 'b'], ['c', '1']]],
      ['no rows', { t: 'pie' }, SAMPLE_ROWS],
      ['rows past the cap', { t: 'bar', rows: Array.from({ length: 6000 }, () => Array(120).fill('1')) }, null],
    ]
    for (const [name, model, rows] of MODELS) {
      const got = await page.evaluate(m => {
        REOPEN.chart(m)
        return { t: chs.t, rows: chs.rows, svg: document.querySelector('#md .cprev').innerHTML.length > 0, dims: [chs.rows.length, chs.rows[0].length] }
      }, model)
      if (rows) assert.deepEqual(got.rows, rows, name)
      else assert.deepEqual(got.dims, [5000, 100], name)
      assert.ok(['line', 'bar', 'barh', 'hist', 'candle', 'pie'].includes(got.t), name)
      assert.equal(got.svg, true, name)
    }
    assert.deepEqual(page.errors, [])
  })

  it('shows its texts in French', async () => {
    const page = await openDialog(undefined, 'fr')
    const text = await page.$eval('#md', d => d.innerText + [...d.querySelectorAll('option')].map(o => o.textContent).join('|') + d.querySelector('[data-cti]').placeholder)
    for (const s of ['Graphique depuis un tableau (Ctrl+Shift+G)', 'Courbe', 'Camembert', 'Titre du graphique', 'Importer Excel / CSV…',
      'Insérer comme tableau', '+ Lignes', '− Colonnes', 'Insérer', 'Annuler', '1re ligne = noms des séries']) assert.ok(text.includes(s), s)
  })
})

const SAMPLE_ROWS = [['', 'Sales', 'Costs'], ['Jan', '12', '8'], ['Feb', '19', '11'], ['Mar', '14', '9'], ['Apr', '22', '13']]
