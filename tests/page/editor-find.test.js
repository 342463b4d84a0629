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
