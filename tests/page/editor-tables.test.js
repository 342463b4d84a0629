// Tables and object handles: the insert dialog, the table bar's operations, Tab,
// border drags, and the overlay over pictures and figures.
import { describe, it, before, after } from 'node:test'
import assert from 'node:assert/strict'
/* global readStore, render, blocks */
import { setup } from './harness.mjs'

const PIC = 'data:image/svg+xml;base64,' + Buffer.from('<svg xmlns="http://www.w3.org/2000/svg" width="200" height="100">' +
  '<rect width="200" height="100" fill="red"/></svg>').toString('base64')
// Ragged rows, a header cell, and a table inside a cell.
const RAGGED = '<table class="tb"><tbody><tr><th>h1</th><th>h2</th><th>h3</th></tr>' +
  '<tr style="height: 50px;"><td>a</td><td>b</td></tr><tr><td>c</td><td>d</td><td>e</td><td>f</td></tr></tbody></table><p><br></p>'
const NESTED = '<table class="tb"><tbody><tr><td>a</td><td>b</td></tr><tr><td>c</td><td class="host">' +
  '<table class="in"><tbody><tr><td>x</td><td>y</td><td>z</td></tr><tr><td>u</td></tr></tbody></table></td></tr></tbody></table><p><br></p>'

const NOTE = html => ({ id: 'n1', cat: 'c0', title: 'T', html, ts: 1000, cr: 1000 })
const db = html => ({ lang: 'en', theme: 'light', tour: 1, cats: [{ id: 'c0', name: 'W' }], notes: [NOTE(html)], todos: [] })

let h
before(async () => { h = await setup() })
after(() => h.close())

// One page per group: pages start slowly on a loaded machine. Each case puts its
// note back through the shell's own open.
let shared = null
async function openNote(html) {
  if (!shared) {
    shared = await h.open({ storage: { plumo: db('') } })
    await shared.click('[data-n="n1"]')
  }
  assert.deepEqual(shared.errors, [])
  await shared.evaluate(html => {
    for (const d of document.querySelectorAll('dialog[open]')) d.close()
    const ed = document.getElementById('ed')
    ed.scrollTop = 0
    open(null)
    db.notes[0].html = html
    open('n1')
    ed.focus()
    getSelection().removeAllRanges()
  }, html)
  await shared.waitForFunction(() => document.getElementById('ed').isContentEditable)
  return shared
}
const fresh = () => { shared = null }

// The caret, collapsed, at the start of the element matching sel (nth match).
function caret(page, sel, nth = 0) {
  return page.evaluate(([sel, nth]) => {
    const ed = document.getElementById('ed')
    ed.focus()
    const r = document.createRange()
    r.setStart(ed.querySelectorAll(sel)[nth], 0)
    getSelection().removeAllRanges()
    getSelection().addRange(r)
  }, [sel, nth])
}

const html = page => page.evaluate(() => document.getElementById('ed').innerHTML)
const storedHtml = page => page.evaluate(async () => {
  await window.__PLUMO_FLUSH__()
  return JSON.parse(readStore('plumo')).notes[0].html
})
// Row lengths of the outer table through the browser's own rows and cells.
const shape = (page, sel = '#ed > table') => page.evaluate(sel => {
  const T = document.querySelector(sel)
  return T ? [...T.rows].map(r => [...r.cells].map(c => c.textContent.replace(/\u00a0/g, '_'))) : null
}, sel)
const rect = (page, sel) => page.evaluate(sel => document.querySelector(sel).getBoundingClientRect().toJSON(), sel)

describe('table insert dialog', () => {
  before(fresh)
  const cases = [
    ['0 rows and an empty column field', '0', '', 3, 3],
    ['80 by 30', '80', '30', 50, 20],
    ['2.5 by 1e3', '2.5', '1e3', 2, 20],
    ['negative numbers', '-4', '-1', 1, 1],
    ['the initial values', null, null, 3, 3],
  ]
  for (const [name, r, c, rows, cols] of cases) {
    it(`inserts ${rows} × ${cols} for ${name}, at the caret the user left`, async () => {
      const page = await openNote('<p>first</p><p>second</p>')
      await caret(page, 'p', 1)
      await page.click('[data-e="table"]')
      const labels = await page.$$eval('#dlg label', l => l.map(l => l.textContent.trim()))
      assert.deepEqual(labels, ['Rows', 'Columns'])
      if (r !== null) await page.fill('#dlg input[data-n="r"]', r)
      if (c !== null) await page.fill('#dlg input[data-n="c"]', c)
      await page.click('#dlg button.pri')
      const got = await page.evaluate(() => {
        const ed = document.getElementById('ed')
        const T = ed.querySelector('table.tb')
        return {
          kids: [...ed.children].map(e => e.localName + (e.localName === 'p' ? ':' + e.textContent : '')),
          rows: [...T.rows].map(r => r.cells.length),
          cells: [...T.querySelectorAll('td')].every(td => td.innerHTML === '&nbsp;'),
          open: document.getElementById('dlg').open,
        }
      })
      assert.deepEqual(got.rows, Array(rows).fill(cols))
      assert.ok(got.cells)
      assert.equal(got.open, false)
      assert.deepEqual(got.kids, ['p:first', 'table', 'p:', 'p:second'])
      assert.equal(await storedHtml(page), await html(page))
    })
  }

  it('inserts nothing on Cancel', async () => {
    const page = await openNote('<p>first</p>')
    await caret(page, 'p')
    await page.click('[data-e="table"]')
    await page.click('#dlg button:not(.pri)')
    assert.equal(await html(page), '<p>first</p>')
  })
})

describe('table bar operations', () => {
  before(fresh)
  // Expected row texts after each code, from the cell at (row, cell) of RAGGED.
  const ragged = [['h1', 'h2', 'h3'], ['a', 'b'], ['c', 'd', 'e', 'f']]
  const cases = [
    ['ra', 1, 1, [ragged[0], ragged[1], ['_', '_'], ragged[2]]],
    ['rb', 1, 1, [ragged[0], ['_', '_'], ragged[1], ragged[2]]],
    // Row 1 has two cells: index 2 is its end, so it gets a cell too.
    ['ca', 1, 1, [['h1', 'h2', '_', 'h3'], ['a', 'b', '_'], ['c', 'd', '_', 'e', 'f']]],
    ['ca', 2, 3, [ragged[0], ragged[1], ['c', 'd', 'e', 'f', '_']]],
    ['cb', 2, 3, [['h1', 'h2', 'h3', '_'], ragged[1], ['c', 'd', 'e', '_', 'f']]],
    ['rd', 1, 0, [ragged[0], ragged[2]]],
    ['cd', 2, 2, [['h1', 'h2'], ragged[1], ['c', 'd', 'f']]],
    ['cd', 0, 1, [['h1', 'h3'], ['a'], ['c', 'e', 'f']]],
  ]
  for (const [code, r, c, want] of cases) {
    it(`"${code}" from row ${r} cell ${c} of a ragged table`, async () => {
      const page = await openNote(RAGGED)
      await caret(page, '#ed > table > tbody > tr:nth-child(' + (r + 1) + ') > *:nth-child(' + (c + 1) + ')')
      assert.equal(await page.isVisible('#tbar'), true)
      await page.click(`#tbar [data-t="${code}"]`)
      assert.deepEqual(await shape(page), want)
      assert.equal(await storedHtml(page), await html(page))
      if (code === 'ra' || code === 'rb') {
        // A copy of the row: its dragged height too.
        assert.equal(await page.$eval('#ed tr:nth-child(' + (code === 'ra' ? 3 : 2) + ')', tr => tr.style.height), '50px')
      }
    })
  }

  const nested = [
    ['ra', [['a', 'b'], ['c', 'xyzu'], ['_', '_']]],
    ['rb', [['a', 'b'], ['_', '_'], ['c', 'xyzu']]],
    ['ca', [['a', 'b', '_'], ['c', 'xyzu', '_']]],
    ['cb', [['a', '_', 'b'], ['c', '_', 'xyzu']]],
    ['rd', [['a', 'b']]],
    ['cd', [['a'], ['c']]],
  ]
  for (const [code, want] of nested) {
    it(`"${code}" on a table holding a table leaves the inner one alone`, async () => {
      const page = await openNote(NESTED)
      await caret(page, 'td.host')
      await page.click(`#tbar [data-t="${code}"]`)
      assert.deepEqual(await shape(page), want)
      if (code !== 'rd' && code !== 'cd') assert.deepEqual(await shape(page, '#ed table.in'), [['x', 'y', 'z'], ['u']])
    })
  }

  it('"td" on a table holding a table removes both, after asking', async () => {
    const page = await openNote(NESTED)
    await caret(page, 'td.host')
    await page.click('#tbar [data-t="td"]')
    await page.click('dialog[open] button[value="y"]')
    await page.waitForFunction(() => !document.querySelector('#ed table'))
    assert.equal(await page.isVisible('#tbar'), false)
  })

  it('works on the inner table when the caret is in it', async () => {
    const page = await openNote(NESTED)
    await caret(page, 'table.in td', 1)
    await page.click('#tbar [data-t="cd"]')
    assert.deepEqual(await shape(page, '#ed table.in'), [['x', 'z'], ['u']])
    assert.deepEqual((await shape(page)).map(r => r.length), [2, 2])
    await page.click('#tbar [data-t="ra"]')
    assert.deepEqual(await shape(page, '#ed table.in'), [['x', 'z'], ['_', '_'], ['u']])
  })

  it('removes the table with its only row or column, after asking', async () => {
    for (const [code, table] of [['rd', '<table class="tb"><tbody><tr><td>a</td><td>b</td></tr></tbody></table>'],
      ['cd', '<table class="tb"><tbody><tr><td>a</td></tr><tr><td>b</td></tr></tbody></table>']]) {
      const page = await openNote('<p>x</p>' + table + '<p>y</p>')
      await caret(page, 'td')
      await page.click(`#tbar [data-t="${code}"]`)
      await page.click('dialog[open] button[value="n"]')
      assert.notEqual(await shape(page), null, 'no keeps the table')
      await page.click(`#tbar [data-t="${code}"]`)
      await page.click('dialog[open] button[value="y"]')
      await page.waitForFunction(() => !document.querySelector('#ed table'))
      assert.equal(await page.isVisible('#tbar'), false)
    }
  })

  it('places the bar above the table but never above the surface, and hides it when scrolled away or on open', async () => {
    const page = await openNote('<p>x</p>'.repeat(5) + RAGGED + '<p>y</p>'.repeat(80))
    await caret(page, 'td')
    const ed = await rect(page, '#ed')
    let T = await rect(page, '#ed table')
    let bar = await rect(page, '#tbar')
    assert.deepEqual([bar.left, bar.top], [Math.max(ed.left, T.left), Math.max(ed.top + 2, T.top - 36)])
    assert.equal(T.top - 36 > ed.top + 2, true)
    assert.deepEqual(await page.$$eval('#tbar button', b => b.map(b => b.title)),
      ['Row below', 'Row above', 'Column right', 'Column left', 'Delete row', 'Delete column', 'Delete table', 'Chart from this table'])
    await page.evaluate(() => { const ed = document.getElementById('ed'); ed.scrollTop += ed.querySelector('table').getBoundingClientRect().top - ed.getBoundingClientRect().top - 10 })
    await page.waitForFunction(() => Math.abs(document.getElementById('tbar').getBoundingClientRect().top - document.getElementById('ed').getBoundingClientRect().top - 2) < 0.5)
    T = await rect(page, '#ed table')
    bar = await rect(page, '#tbar')
    assert.ok(T.top - 36 < ed.top, 'the table is near the top')
    assert.equal(bar.top, ed.top + 2)
    await page.evaluate(() => { document.getElementById('ed').scrollTop = 5000 })
    await page.waitForFunction(() => document.getElementById('tbar').hidden)
    await page.evaluate(() => { document.getElementById('ed').scrollTop = 0 })
    await caret(page, 'td')
    await page.waitForFunction(() => !document.getElementById('tbar').hidden)
    await page.evaluate(() => open(null))
    assert.equal(await page.isVisible('#tbar'), false)
  })
})

describe('Tab in a table', () => {
  before(fresh)
  it('walks the cells and adds a row after the last one', async () => {
    const page = await openNote(RAGGED)
    await caret(page, 'td', 1)
    const at = () => page.evaluate(() => {
      const c = getSelection().anchorNode
      const cell = (c.nodeType === 1 ? c : c.parentElement).closest('td, th')
      return [cell.parentElement.rowIndex, cell.cellIndex, getSelection().isCollapsed, getSelection().anchorOffset]
    })
    await page.keyboard.press('Tab')
    assert.deepEqual(await at(), [2, 0, true, 0])
    await page.keyboard.press('Shift+Tab')
    assert.deepEqual(await at(), [2, 1, true, 0])
    await caret(page, 'td', 5)
    await page.keyboard.press('Tab')
    assert.deepEqual(await at(), [3, 0, true, 0])
    assert.deepEqual((await shape(page)).map(r => r.length), [3, 2, 4, 4])
    await page.keyboard.type('new')
    assert.deepEqual((await shape(page))[3], ['new_', '_', '_', '_'])
    assert.equal(await storedHtml(page), await html(page))
  })
})

describe('undo of deletions', () => {
  before(fresh)
  const cases = [
    ['the table', RAGGED, 'td', 't', 'td', 'Control+z'],
    ['a row', RAGGED, 'td', 't', 'rd', 'Control+z'],
    ['a column', RAGGED, 'td', 't', 'cd', 'Control+z'],
    ['a column', RAGGED, 'td', 't', 'cd', '↶'],
    ['a picture', `<p>a<img src="${PIC}">b</p>`, null, 'o', 'd', 'Control+z'],
    ['a picture', `<p>a<img src="${PIC}">b</p>`, null, 'o', 'd', '↶'],
  ]
  for (const [name, note, sel, bar, code, how] of cases) {
    it(`${how} brings back ${name}`, async () => {
      const page = await openNote('<p>x</p>' + note + '<p>y</p>')
      const was = await html(page)
      if (sel) await caret(page, sel, 2)
      else await page.click('#ed img')
      await page.click(`[data-${bar}="${code}"]`)
      if (code === 'td') await page.click('dialog[open] button[value="y"]')
      await page.waitForFunction(was => document.getElementById('ed').innerHTML !== was, was)
      assert.equal(await storedHtml(page), await html(page))
      if (how === '↶') await page.click('[data-e="undo"]')
      else await page.keyboard.press(how)
      assert.equal(await html(page), was)
      assert.equal(await storedHtml(page), was)
    })
  }
})

describe('border drags', () => {
  before(fresh)
  it('drags a column wider on every row, not below 30 px, and ends outside the window', async () => {
    const page = await openNote(RAGGED + '<p>after</p>')
    const c = await rect(page, '#ed tr:nth-child(2) > td:nth-child(1)')
    const y = c.top + c.height / 2
    await page.mouse.move(c.right - 2, y)
    assert.equal(await page.$eval('#ed', e => e.style.cursor), 'col-resize')
    await page.mouse.move(c.right - 20, y)
    assert.equal(await page.$eval('#ed', e => e.style.cursor), '')
    await page.mouse.move(c.right - 2, y)
    await page.mouse.down()
    await page.mouse.move(c.right + 58, y)
    const widths = () => page.$$eval('#ed > table > tbody > tr', rows => rows.map(r => r.cells[0].style.width))
    const w = await widths()
    assert.deepEqual(w, [w[0], w[0], w[0]])
    // The column follows the pointer from where it was, without a jump.
    const now = (await rect(page, '#ed tr:nth-child(2) > td:nth-child(1)')).width
    assert.ok(Math.abs(now - (c.width + 60)) <= 1, `${now} after ${c.width} and 60 px`)
    // Out of the window: the drag still follows and ends there.
    await page.mouse.move(-200, -50)
    assert.deepEqual(await widths(), ['30px', '30px', '30px'])
    await page.mouse.up()
    await page.mouse.move(c.right + 100, y)
    assert.deepEqual(await widths(), ['30px', '30px', '30px'])
    assert.match(await storedHtml(page), /width: 30px/)
  })

  it('drags a row taller, not below 20 px', async () => {
    const page = await openNote(RAGGED + '<p>after</p>')
    const c = await rect(page, '#ed tr:nth-child(3) > td:nth-child(2)')
    const row = await rect(page, '#ed tr:nth-child(3)')
    await page.mouse.move(c.left + 5, c.bottom - 2)
    assert.equal(await page.$eval('#ed', e => e.style.cursor), 'row-resize')
    await page.mouse.down()
    await page.mouse.move(c.left + 5, c.bottom + 30)
    assert.equal(await page.$eval('#ed tr:nth-child(3)', r => r.style.height), Math.round(row.height + 32) + 'px')
    await page.mouse.move(c.left + 5, c.bottom - 500)
    assert.equal(await page.$eval('#ed tr:nth-child(3)', r => r.style.height), '20px')
    await page.mouse.up()
    assert.match(await storedHtml(page), /height: 20px/)
  })
})

describe('object overlay', () => {
  before(fresh)
  const FIG = '<figure class="fig" data-k="draw" data-j="{}" contenteditable="false" style="width: 300px; display: block; background: #fff;">' +
    '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 300 120" width="100%"><rect width="300" height="120" fill="#eee"/></svg></figure>'

  it('frames the clicked picture or figure and sets the preset widths', async () => {
    for (const [sel, note] of [['#ed img', `<p><img src="${PIC}"></p>`], ['#ed .fig rect', FIG]]) {
      const page = await openNote('<p>x</p>' + note + '<p>y</p>')
      await page.click(sel)
      const obj = sel === '#ed img' ? '#ed img' : '#ed .fig'
      assert.deepEqual(await rect(page, '#ob'), await rect(page, obj))
      const bar = await rect(page, '#ob .fbar'), ob = await rect(page, '#ob')
      assert.deepEqual([bar.left, bar.top], [ob.left, ob.top - 38])
      const oh = await rect(page, '#oh')
      assert.deepEqual([oh.right, oh.bottom, oh.width], [ob.right - 2 + 7, ob.bottom - 2 + 7, 12])
      const cw = await page.$eval('#ed', e => e.clientWidth)
      for (const p of [25, 50, 75, 100]) {
        await page.click(`[data-o="${p}"]`)
        const r = await rect(page, obj)
        assert.equal(r.width, Math.round((cw - 56) * p / 100), `${p} of ${obj}`)
        assert.deepEqual(await rect(page, '#ob'), r)
      }
      assert.equal(await page.$eval(obj, o => o.style.height), '')
      assert.equal(await storedHtml(page), await html(page))
    }
  })

  it('aligns left, centre and right, and the alignment survives a reload', async () => {
    const page = await openNote(`<p>x</p><p><img src="${PIC}"></p><p>y</p>`)
    await page.click('#ed img')
    await page.click('[data-o="50"]')
    const ed = await page.$eval('#ed', e => {
      const r = e.getBoundingClientRect()
      return { left: r.left + e.clientLeft + 28, right: r.left + e.clientLeft + e.clientWidth - 28 }
    })
    const where = { l: r => r.left - ed.left, c: r => (r.left + r.right) / 2 - (ed.left + ed.right) / 2, r: r => ed.right - r.right }
    for (const al of ['l', 'r', 'c']) {
      await page.click(`[data-o="${al}"]`)
      const r = await rect(page, '#ed img')
      assert.ok(Math.abs(where[al](r)) < 1, `${al}: ${JSON.stringify(r)}`)
      assert.equal(await page.$eval('#ed img', o => o.dataset.al), al)
    }
    await storedHtml(page)
    await page.reload()
    await page.click('[data-n="n1"]')
    assert.equal(await page.$eval('#ed img', o => o.dataset.al), 'c')
    const r = await rect(page, '#ed img')
    assert.ok(Math.abs(where.c(r)) < 1)
  })

  it('hands the alignment of pictures and figures to the export blocks', async () => {
    const page = await openNote(`<p><img src="${PIC}"></p>` + FIG + '<p>end</p>')
    for (const [sel, al] of [['#ed img', 'r'], ['#ed .fig rect', 'c']]) {
      await page.click(sel)
      await page.click(`[data-o="${al}"]`)
    }
    const got = await page.evaluate(async () => (await blocks(document.getElementById('ed'))).filter(b => b.i).map(b => b.i.al))
    assert.deepEqual(got, ['r', 'c'])
  })

  it('resizes with the corner handle between 40 px and the surface width less 40', async () => {
    const page = await openNote(`<p><img src="${PIC}"></p>`)
    await page.click('#ed img')
    const oh = await rect(page, '#oh')
    const cw = await page.$eval('#ed', e => e.clientWidth)
    const start = (await rect(page, '#ed img')).width
    await page.mouse.move(oh.left + 6, oh.top + 6)
    await page.mouse.down()
    await page.mouse.move(oh.left + 56, oh.top + 6)
    assert.equal((await rect(page, '#ed img')).width, start + 50)
    await page.mouse.move(oh.left + 3000, oh.top + 6)
    assert.equal(await page.$eval('#ed img', o => o.style.width), cw - 40 + 'px')
    assert.deepEqual(await rect(page, '#ob'), await rect(page, '#ed img'))
    await page.mouse.move(-300, oh.top + 6)
    assert.equal((await rect(page, '#ed img')).width, 40)
    await page.mouse.up()
    assert.match(await storedHtml(page), /width: 40px/)
  })

  it('hides on a key press, a click elsewhere, a scroll away and on open', async () => {
    const page = await openNote(`<p>x</p><p><img src="${PIC}"></p>` + '<p>y</p>'.repeat(80))
    const visible = () => page.isVisible('#ob')
    await page.click('#ed img')
    assert.equal(await visible(), true)
    await page.keyboard.press('ArrowRight')
    assert.equal(await visible(), false)
    await page.click('#ed img')
    await page.click('#ed p >> nth=0')
    assert.equal(await visible(), false)
    await page.click('#ed img')
    await page.evaluate(() => { document.getElementById('ed').scrollTop = 3000 })
    await page.waitForFunction(() => document.getElementById('ob').hidden)
    await page.evaluate(() => { document.getElementById('ed').scrollTop = 0 })
    await page.waitForFunction(() => !document.getElementById('ob').hidden)
    await page.evaluate(() => render())
    assert.equal(await visible(), false)
    await page.click('#ed img')
    await page.evaluate(() => open(null))
    assert.equal(await visible(), false)
  })
})
