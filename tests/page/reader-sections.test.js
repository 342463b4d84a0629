// Sections as their makers wrote them: MathML from pandoc, hidden navigation
// entries and content, a scripted item with a fallback, a cover page drawn as a
// full-size SVG (calibre), and covers of the flow taking a real mouse click.
/* global rd, book, openBook, tocGo */
import { describe, it, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { setup } from './harness.mjs'
import { giveFiles, fixture } from './books.mjs'

const BASE = { lang: 'en', theme: 'light', tour: 1, cats: [], notes: [], todos: [] }
const B = (id, path, extra = {}) => ({ id, path, name: id, fmt: 'epub', page: 1, max: 0, total: 0, secs: 0, cv: '', ...extra })

let h
before(async () => { h = await setup() })
after(() => h.close())

async function reader(name, view = 'list', books = [B('e', '/b/' + name)]) {
  const page = await h.open({ storage: { plumo: { ...BASE, lib: { books, secs: 0, view } } } })
  await giveFiles(page, { ['/b/' + name]: fixture('epub', name) })
  await page.click('button[data-tab=lib]')
  return page
}
async function show(page, id = 'e') {
  await page.evaluate(id => openBook(id), id)
  await page.waitForFunction(() => book && rd && document.querySelector('#vsec')?.childElementCount)
}

describe('sections', () => {
  it('shows pandoc\'s MathML as formulas, without its TeX annotation', async () => {
    const page = await reader('pandoc-mathml.epub', 'list', [B('e', '/b/pandoc-mathml.epub', { u: 1 })])
    await show(page)
    const r = await page.evaluate(() => {
      const m = document.querySelector('#vsec math')
      const sup = m.querySelector('msup')
      return { ns: m.namespaceURI, display: m.getAttribute('display'), sups: m.querySelectorAll('msup').length,
        supRaised: sup.lastElementChild.getBoundingClientRect().top < sup.firstElementChild.getBoundingClientRect().top,
        root: !!document.querySelector('#vsec msqrt mi'), annotation: document.querySelector('#vsec annotation')?.getClientRects().length,
        shown: document.querySelector('#vsec p').innerText }
    })
    assert.deepEqual({ ...r, shown: undefined }, { ns: 'http://www.w3.org/1998/Math/MathML', display: 'inline', sups: 3,
      supRaised: true, root: true, annotation: 0, shown: undefined })
    assert.doesNotMatch(r.shown, /a\^2/)
  })

  it('keeps hidden entries and content hidden, and opens a scripted item\'s fallback', async () => {
    const page = await reader('nav-hidden-scripted.epub')
    await show(page)
    assert.deepEqual(await page.evaluate(() => rd.toc.map(e => e.title)), ['Shown Entry', 'Scripted Entry'])
    assert.equal(await page.evaluate(() => document.querySelector('#vsec').innerText.trim()), 'Visible text.\n\nDeep.')
    await page.evaluate(() => tocGo(1))
    await page.waitForFunction(() => rd.unit === 1 && document.querySelector('#vsec').childElementCount)
    assert.equal(await page.evaluate(() => document.querySelector('#vsec').textContent.trim()), 'Fallback text for readers without scripts.')
  })

  it('fits a cover page drawn as a full-size SVG into the reading area', async () => {
    const page = await reader('calibre-cover.epub')
    await show(page)
    const r = await page.evaluate(() => {
      const area = document.querySelector('#vpage').getBoundingClientRect()
      const pic = document.querySelector('#vsec image, #vsec img').getBoundingClientRect()
      return { top: pic.top >= area.top, bottom: pic.bottom <= area.bottom + 1, tall: pic.height > area.height * 0.6,
        scrolls: document.querySelector('#vpage').scrollHeight > document.querySelector('#vpage').clientHeight + 1 }
    })
    assert.deepEqual(r, { top: true, bottom: true, tall: true, scrolls: false })
  })
})

describe('cover flow', () => {
  it('centres a cover pushed back in depth on a real mouse click on its visible part', async () => {
    const books = Array.from({ length: 5 }, (_, i) => B('b' + i, `/b/book${i}.epub`))
    const page = await reader('pandoc-mathml.epub', 'flow', books)
    await page.waitForFunction(() => document.querySelectorAll('.cfit').length === 5 && !document.getAnimations().length)
    // A point of cover 2 that no nearer cover hides.
    const at = await page.evaluate(() => {
      const it = document.querySelector('[data-ci="2"]')
      const r = it.getBoundingClientRect()
      for (let x = r.right - 2; x > r.left; x -= 2) {
        const y = r.top + r.height / 2
        const top = document.elementsFromPoint(x, y).find(e => e.closest('.cfit'))
        if (top && top.closest('.cfit') === it) return { x, y }
      }
      return null
    })
    assert.ok(at)
    await page.mouse.click(at.x, at.y)
    await page.waitForFunction(() => document.querySelector('.cfi b')?.textContent === 'b2')
  })
})
