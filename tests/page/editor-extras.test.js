// Editor extras: automatic lists, the splitter, the meta line and the tooltips.
import { describe, it, before, after } from 'node:test'
import assert from 'node:assert/strict'
/* global readStore, cur_, fdt */
import { setup } from './harness.mjs'

const NOTE = { id: 'n1', cat: 'c0', title: 'Plans', html: '', ts: Date.UTC(2026, 0, 2, 9, 5), cr: Date.UTC(2025, 11, 31, 22, 30) }
const db = (extra = {}, notes = [NOTE]) => ({ lang: 'en', theme: 'light', tour: 1, cats: [{ id: 'c0', name: 'Work' }], notes, todos: [], ...extra })

let h
before(async () => { h = await setup() })
after(() => h.close())

async function openNote(html, opts = {}) {
  const page = await h.open({ storage: { plumo: db(opts.db, [{ ...NOTE, html }]) }, ...opts })
  await page.click('[data-n="n1"]')
  await page.waitForFunction(() => document.getElementById('ed').isContentEditable)
  return page
}

// Puts the caret at the end of the first element matching sel (or of the surface).
function caretAtEnd(page, sel) {
  return page.evaluate(sel => {
    const ed = document.getElementById('ed')
    ed.focus()
    const el = sel ? ed.querySelector(sel) : ed
    getSelection().selectAllChildren(el)
    getSelection().collapseToEnd()
  }, sel)
}

describe('automatic lists', () => {
  const MADE = [
    ['-', 'ul'], ['*', 'ul'], ['•', 'ul'], ['–', 'ul'], ['—', 'ul'], ['+', 'ul'],
    ['1.', 'ol'], ['12)', 'ol'], ['999.', 'ol'],
  ]
  for (const [marker, list] of MADE) {
    it(`makes a ${list} list from "${marker} " at the start of a line`, async () => {
      const page = await openNote('')
      await caretAtEnd(page)
      await page.keyboard.type(marker + ' item')
      const r = await page.$eval('#ed', ed => [ed.querySelector('ul, ol')?.localName, ed.querySelector('li')?.textContent, ed.querySelector('ol')?.start])
      assert.deepEqual(r, [list, 'item', list === 'ol' ? 1 : undefined])
      const html = await page.evaluate(async () => { await window.__PLUMO_FLUSH__(); return JSON.parse(readStore('plumo')).notes[0].html })
      assert.match(html, new RegExp('<' + list + '>'))
    })
  }

  const KEPT = [
    ['a letter and a full stop', '', null, 'a. x'],
    ['four digits', '', null, '1234. x'],
    ['a marker after text on the line', '<p>word</p>', 'p', ' - x'],
    ['a marker inside a list item', '<ul><li>one</li></ul>', 'li', '<br>'],
    ['a marker inside a code block', '<pre class="code">code</pre>', 'pre', '<br>'],
    ['a marker inside a table cell', '<table class="tb"><tbody><tr><td>cell</td></tr></tbody></table>', 'td', '<br>'],
  ]
  for (const [name, html, sel, typed] of KEPT) {
    it(`leaves ${name} as typed`, async () => {
      const page = await openNote(html)
      await caretAtEnd(page, sel)
      if (typed === '<br>') {
        await page.keyboard.press('Shift+Enter')
        await page.keyboard.type('- x')
      } else {
        await page.keyboard.type(typed)
      }
      const lists = await page.$eval('#ed', (ed, html) => ed.querySelectorAll('ul, ol').length - (html.includes('<ul>') ? 1 : 0), html)
      assert.equal(lists, 0)
    })
  }
})

describe('splitter', () => {
  const width = page => page.$eval('#list', l => l.getBoundingClientRect().width)
  const storedUi = page => page.evaluate(async () => { await window.__PLUMO_FLUSH__(); return JSON.parse(readStore('plumo')).ui })

  async function drag(page, x) {
    const g = await page.$eval('#gut', g => { const r = g.getBoundingClientRect(); return [r.x + 2, r.y + 100] })
    await page.mouse.move(g[0], g[1])
    await page.mouse.down()
    await page.mouse.move(x, g[1], { steps: 3 })
    await page.mouse.up()
  }

  it('stops at 180 and 520 px, stores the width, and a double click restores 270 px', async () => {
    const page = await h.open({ storage: { plumo: db() } })
    const left = await page.$eval('#list', l => l.getBoundingClientRect().left)
    await drag(page, left + 2000)
    assert.equal(await width(page), 520)
    assert.deepEqual(await storedUi(page), { lw: 520 })
    await drag(page, left + 10)
    assert.equal(await width(page), 180)
    assert.deepEqual(await storedUi(page), { lw: 180 })
    await drag(page, left + 333)
    assert.equal(await width(page), 333)
    await page.dblclick('#gut')
    assert.equal(await width(page), 270)
    assert.deepEqual(await storedUi(page), {})
  })

  const STORED = [
    ['a width in range', { lw: 300 }, 300],
    ['a width above the range', { lw: 9000 }, 520],
    ['a width below the range', { lw: -4 }, 180],
    ['a width that is text', { lw: '300' }, 270],
    ['a width that is null', { lw: null }, 270],
    ['a ui record that is a number', 7, 270],
    ['a ui record that is a list', [300], 270],
  ]
  for (const [name, ui, w] of STORED) {
    it(`starts from ${name}`, async () => {
      const page = await h.open({ storage: { plumo: db({ ui }) } })
      assert.equal(await width(page), w)
      assert.deepEqual(page.errors, [])
    })
  }

  it('replaces a ui record that is not an object when the splitter is dragged', async () => {
    const page = await h.open({ storage: { plumo: db({ ui: 'x' }) } })
    const left = await page.$eval('#list', l => l.getBoundingClientRect().left)
    await drag(page, left + 400)
    assert.deepEqual(await storedUi(page), { lw: 400 })
  })
})

describe('meta line and tooltips', () => {
  it('shows the creation and change times, the change time after each saved input', async () => {
    const page = await openNote('<p>x</p>', { timezone: 'UTC' })
    assert.equal(await page.textContent('#meta'), 'Created: 31/12/25 22:30 · Modified: 02/01/26 09:05')
    await caretAtEnd(page)
    await page.keyboard.type('y')
    await page.waitForFunction(() => !document.getElementById('meta').textContent.endsWith('09:05'))
    const ts = await page.evaluate(() => cur_().ts)
    assert.equal(await page.textContent('#meta'), 'Created: 31/12/25 22:30 · Modified: ' +
      await page.evaluate(ts => fdt(ts), ts))
    await page.evaluate(() => open(null))
    assert.equal(await page.textContent('#meta'), '')
  })

  it('titles every control from its command in the current language, never inside the note', async () => {
    const page = await openNote('<p><button data-e="bold" title="mine">b</button></p>')
    const titles = () => page.evaluate(() => [
      document.querySelector('#bar1 [data-c="bold"]').title, document.querySelector('[data-e="lang"]').title,
      document.getElementById('font').title, document.getElementById('col').title, document.getElementById('exp').title,
      document.querySelector('#ed [data-e="bold"]').title])
    assert.deepEqual(await titles(), ['Bold (Ctrl+B)', 'Spell-check language (click to change)', 'Font', 'Text color', 'Export', 'mine'])
    await page.click('#lang')
    assert.deepEqual(await titles(), ['Gras (Ctrl+B)', 'Langue de correction (cliquer pour changer)', 'Police', 'Couleur du texte', 'Exporter', 'mine'])
    await page.click('[data-e="find"]')
    assert.equal(await page.$eval('#fi', f => f.placeholder), 'Chercher dans cette note…')
  })
})
