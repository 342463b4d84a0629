// Finding text in the open note: findRanges and the find bar.
import { describe, it, before, after } from 'node:test'
import assert from 'node:assert/strict'
/* global findRanges */
import { setup } from './harness.mjs'

const NOTE = { id: 'n1', cat: 'c0', title: 'Plans', html: '<p>hello world</p>', ts: 1000, cr: 1000 }
const db = (notes = [NOTE]) => ({ lang: 'en', theme: 'light', tour: 1, cats: [{ id: 'c0', name: 'Work' }], notes, todos: [] })

let h
before(async () => { h = await setup() })
after(() => h.close())

// Runs findRanges over a fresh element holding `html`; the browser's own Range.toString gives the texts.
function find(page, html, q, name = 'tst') {
  return page.evaluate(([html, q, name]) => {
    const box = document.createElement('div')
    box.innerHTML = html
    document.body.append(box)
    const rs = findRanges(box, q, name)
    const hl = CSS.highlights.get(name)
    const out = { texts: rs.map(r => r.toString()), capped: rs.capped, size: hl ? hl.size : 0, count: rs.length }
    box.remove()
    return out
  }, [html, q, name])
}

describe('findRanges', () => {
  let page
  before(async () => { page = await h.open({ storage: { plumo: db() } }) })

  const CASES = [
    ['finds overlapping occurrences', 'aaaa', 'aa', ['aa', 'aa', 'aa']],
    ['compares in lower case both ways', 'Hello HELLO hello', 'hELLo', ['Hello', 'HELLO', 'hello']],
    ['maps offsets after a dotted capital I back to the text', 'İSTANBUL, istanbul', 'stanbul', ['STANBUL', 'stanbul']],
    ['finds the dotted capital I itself', 'xİy İ', 'İ', ['İ', 'İ']],
    ['takes the whole dotted capital I when a match ends inside its lower case', 'İİ i', 'i', ['İ', 'İ', 'i']],
    ['finds text after several dotted capitals in one node', 'İİİ abc İ abc', 'abc', ['abc', 'abc']],
    ['does not join text split by formatting', '<p>hel<b>lo</b> hello</p>', 'hello', ['hello']],
    ['finds matches in every text node in document order', '<p>one</p><ul><li>one <i>one</i></li></ul>', 'one', ['one', 'one', 'one']],
    ['finds nothing for a missing word', '<p>hello</p>', 'bye', []],
    ['finds nothing for an empty query', '<p>hello</p>', '', []],
  ]
  for (const [name, html, q, texts] of CASES) {
    it(name, async () => {
      const r = await find(page, html, q)
      assert.deepEqual(r.texts, texts)
      assert.equal(r.size, texts.length)
      assert.equal(r.capped, false)
    })
  }

  it('caps the matches and says so, and not at exactly the cap', async () => {
    const over = await find(page, '<p>' + 'a'.repeat(6000) + '</p><p>' + 'a'.repeat(4005) + '</p>', 'a')
    assert.equal(over.count, 10000)
    assert.equal(over.size, 10000)
    assert.equal(over.capped, true)
    const exact = await find(page, '<p>' + 'a'.repeat(10000) + '</p>', 'a')
    assert.equal(exact.count, 10000)
    assert.equal(exact.capped, false)
  })

  it('removes the highlight of its name before searching again', async () => {
    await find(page, '<p>abc</p>', 'b', 'again')
    const r = await find(page, '<p>abc</p>', 'z', 'again')
    assert.equal(r.count, 0)
    assert.equal(await page.evaluate(() => CSS.highlights.has('again')), false)
    assert.deepEqual(page.errors, [])
  })
})

async function openNote(html, opts = {}) {
  const page = await h.open({ storage: { plumo: db([{ ...NOTE, html }, { ...NOTE, id: 'n2', title: 'Other', html: '<p>aa aa</p>' }]) }, ...opts })
  await page.click('[data-n="n1"]')
  await page.waitForFunction(() => document.getElementById('ed').isContentEditable)
  return page
}

// The counter, the highlights' sizes and the current match's text.
const state = page => page.evaluate(() => {
  const cur = CSS.highlights.get('nfc')
  return {
    shown: !!document.getElementById('fbar') && !document.getElementById('fbar').hidden,
    count: document.getElementById('fc')?.textContent ?? null,
    nf: CSS.highlights.get('nf')?.size ?? 0,
    nfc: cur ? [...cur][0].toString() : null,
  }
})

describe('find bar', () => {
  it('opens below the second toolbar with its placeholder, field focused', async () => {
    const page = await openNote('<p>hello</p>')
    await page.click('[data-e="find"]')
    const r = await page.evaluate(() => {
      const bar = document.getElementById('fbar')
      return [bar.previousElementSibling.id, document.activeElement.id, document.getElementById('fi').placeholder,
        [...bar.querySelectorAll('button')].map(b => b.textContent + (b.classList.contains('nofocus') ? '' : '!')).join(' ')]
    })
    assert.deepEqual(r, ['bar2', 'fi', 'Find in this note…', '↑ ↓ ✕'])
  })

  it('counts overlapping matches and wraps both ways with the buttons and Enter', async () => {
    const page = await openNote('<p>aaaa</p>')
    await page.click('[data-e="find"]')
    await page.fill('#fi', 'aa')
    assert.deepEqual(await state(page), { shown: true, count: '1/3', nf: 3, nfc: 'aa' })
    await page.click('#fbar [data-fm="-1"]')
    assert.equal((await state(page)).count, '3/3')
    await page.click('#fbar [data-fm="1"]')
    assert.equal((await state(page)).count, '1/3')
    await page.focus('#fi')
    await page.keyboard.press('Enter')
    assert.equal((await state(page)).count, '2/3')
    await page.keyboard.press('Shift+Enter')
    await page.keyboard.press('Shift+Enter')
    assert.equal((await state(page)).count, '3/3')
  })

  it('reads 0/0 without a match and highlights nothing', async () => {
    const page = await openNote('<p>hello <b>wor</b>ld</p>')
    await page.click('[data-e="find"]')
    await page.fill('#fi', 'world')
    assert.deepEqual(await state(page), { shown: true, count: '0/0', nf: 0, nfc: null })
  })

  it('searches again as the note changes, the index kept within the new count', async () => {
    const page = await openNote('<p>x a a a</p>')
    await page.click('[data-e="find"]')
    await page.fill('#fi', 'a')
    await page.click('#fbar [data-fm="-1"]')
    assert.equal((await state(page)).count, '3/3')
    await page.evaluate(() => {
      const ed = document.getElementById('ed')
      ed.focus()
      getSelection().selectAllChildren(ed.querySelector('p'))
      getSelection().collapseToEnd()
    })
    await page.keyboard.press('Backspace')
    await page.waitForFunction(() => document.getElementById('fc').textContent === '2/2')
    await page.keyboard.type('a')
    await page.waitForFunction(() => document.getElementById('fc').textContent === '2/3')
  })

  it('clears the matches on hiding, with Escape, the close button or Ctrl+Shift+F', async () => {
    for (const close of ['Escape', 'button', 'keys']) {
      const page = await openNote('<p>hello hello</p>')
      await page.click('[data-e="find"]')
      await page.fill('#fi', 'hello')
      assert.equal((await state(page)).nf, 2)
      if (close === 'Escape') await page.keyboard.press('Escape')
      else if (close === 'button') await page.click('#fbar [data-fm="x"]')
      else await page.keyboard.press('Control+Shift+F')
      assert.deepEqual(await state(page), { shown: false, count: '', nf: 0, nfc: null }, close)
      await page.close()
    }
  })

  it('forgets the matches when another note opens, and searches that note only when asked', async () => {
    const page = await openNote('<p>aa</p>')
    await page.click('[data-e="find"]')
    await page.fill('#fi', 'aa')
    assert.equal((await state(page)).count, '1/1')
    await page.click('[data-n="n2"]')
    assert.deepEqual(await state(page), { shown: true, count: '', nf: 0, nfc: null })
    await page.fill('#fi', 'a')
    await page.fill('#fi', 'aa')
    assert.equal((await state(page)).count, '1/2')
  })

  it('caps a one-letter search and says there are more', async () => {
    const page = await openNote('<p>' + 'a'.repeat(10005) + '</p>')
    await page.click('[data-e="find"]')
    await page.fill('#fi', 'a')
    assert.deepEqual(await state(page), { shown: true, count: '1/10000+', nf: 10000, nfc: 'a' })
  })

  it('waits for a pause in typing before searching a long note', async () => {
    const big = '<p>' + 'word '.repeat(50000) + 'needle</p>'
    const page = await openNote(big, { clock: new Date('2026-03-02T10:00:00') })
    await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1000))
    await page.click('[data-e="find"]')
    await page.fill('#fi', 'needle')
    assert.equal((await state(page)).nf, 0)
    await page.clock.runFor(300)
    assert.equal((await state(page)).count, '1/1')
  })
})
