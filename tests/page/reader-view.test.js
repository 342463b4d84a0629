// The reader on real books: a PDF with an outline (cairo), EPUBs (pandoc and
// hand-made) and MOBI (built byte by byte): positions, paging, contents, links,
// zoom and fit, full screen, closing and reopening.
/* global db, book, rd, sc, goVP, openBook, closeBook */
import { describe, it, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { setup, stored as storedRecord } from './harness.mjs'
import { giveFiles, fixture } from './books.mjs'
import { makeMobi } from '../fixtures/mobi/make-mobi.mjs'

const BASE = { lang: 'en', theme: 'light', tour: 1, cats: [], notes: [], todos: [] }
const B = (id, path, fmt, extra = {}) => ({ id, path, name: id, fmt, page: 1, max: 0, total: 0, secs: 0, cv: '', ...extra })
const words = 'abcd '.repeat(720) + 'x'
const FILES = {
  '/books/outline.pdf': fixture('pdf', 'outline-5-pages.pdf'),
  '/books/lighthouse.epub': fixture('epub', 'pandoc-epub3.epub'),
  '/books/edge.epub': fixture('epub', 'spine-edge-cases.epub'),
  '/books/book.mobi': fixture('mobi', 'palmdoc-book.mobi'),
  '/books/hostile.epub': fixture('epub', 'section-onerror-attr.epub'),
  '/books/3601.mobi': makeMobi({ html: `<p>${words}</p>` }),
}

let h
before(async () => { h = await setup() })
after(() => h.close())

async function reader(books, opts = {}) {
  const page = await h.open({ storage: { plumo: { ...BASE, lib: { books, secs: 0, view: 'list' } } }, ...opts })
  await giveFiles(page, FILES)
  await page.evaluate(() => {
    const make = URL.createObjectURL, revoke = URL.revokeObjectURL
    window.__made = []
    window.__revoked = []
    URL.createObjectURL = b => { const u = make(b); window.__made.push(u); return u }
    URL.revokeObjectURL = u => { window.__revoked.push(u); revoke(u) }
  })
  await page.click('button[data-tab=lib]')
  return page
}
const open = async (page, id) => {
  await page.evaluate(id => openBook(id), id)
  await page.waitForFunction(() => book && document.querySelector('#vcount')?.textContent)
}
const pdfPage = page => page.waitForFunction(() => rd && rd.drawn === rd.token)
  .then(() => page.evaluate(() => [book.page, +document.querySelector('#vpg').value, book.max]))
const settled = page => page.waitForTimeout(150)
const section = page => page.evaluate(() => [rd.unit, document.querySelector('#vsec').textContent.slice(0, 40)])

describe('PDF in the reader', () => {
  it('opens on the stored page, or the last when the stored page is past the end', async () => {
    const page = await reader([B('a', '/books/outline.pdf', 'pdf', { page: 9, max: 2 }), B('b', '/books/outline.pdf', 'pdf', { page: 2 })])
    await open(page, 'a')
    await settled(page)
    assert.deepEqual(await pdfPage(page), [5, 5, 5])
    assert.equal(await page.textContent('#vcount'), '/ 5')
    assert.equal(await page.evaluate(() => book.total), 5)
    await page.click('[data-v=back]')
    await open(page, 'b')
    await settled(page)
    assert.deepEqual((await pdfPage(page)).slice(0, 2), [2, 2])
  })

  it('draws at the device pixel ratio with a selectable text layer', async () => {
    const page = await reader([B('a', '/books/outline.pdf', 'pdf')])
    await open(page, 'a')
    await page.waitForFunction(() => document.querySelectorAll('#vtext span').length > 3)
    const r = await page.evaluate(() => {
      const c = document.querySelector('#vcan')
      return { px: c.width, css: parseFloat(c.style.width), text: document.querySelector('#vtext').textContent,
        scale: document.querySelector('#vtext').style.getPropertyValue('--scale-factor') }
    })
    assert.equal(r.px, Math.floor(300 * 1.3 * 1))
    assert.equal(r.css, 390)
    assert.match(r.text, /Page 1 of 5/)
    assert.equal(r.scale, '1.3')
  })

  it('pages with the buttons, keys and the page-number field, and stops at both ends', async () => {
    const page = await reader([B('a', '/books/outline.pdf', 'pdf')])
    await open(page, 'a')
    await settled(page)
    await page.click('[data-v=prev]')
    await settled(page)
    assert.deepEqual((await pdfPage(page)).slice(0, 2), [1, 1])
    await page.click('[data-v=next]')
    await settled(page)
    assert.deepEqual((await pdfPage(page)).slice(0, 2), [2, 2])
    await page.keyboard.press('End')
    await settled(page)
    await page.click('[data-v=next]')
    await settled(page)
    assert.deepEqual(await pdfPage(page), [5, 5, 5])
    await page.fill('#vpg', '3')
    await page.dispatchEvent('#vpg', 'change')
    await settled(page)
    assert.deepEqual((await pdfPage(page)).slice(0, 2), [3, 3])
    await page.fill('#vpg', '9')
    await page.dispatchEvent('#vpg', 'change')
    await settled(page)
    assert.equal(await page.evaluate(() => book.page), 3)
    // Keys typed in the field stay in the field.
    await page.keyboard.press('Home')
    assert.equal(await page.evaluate(() => book.page), 3)
    await page.evaluate(() => document.activeElement.blur())
    await page.keyboard.press('Home')
    await settled(page)
    assert.equal(await page.evaluate(() => book.page), 1)
  })

  it('lists the outline with depth and goes to its pages', async () => {
    const page = await reader([B('a', '/books/outline.pdf', 'pdf')])
    await open(page, 'a')
    await page.waitForFunction(() => rd.toc.length)
    await page.keyboard.press('t')
    const entries = await page.evaluate(() => [...document.querySelectorAll('#vtoc a')].map(a => [a.textContent, a.style.paddingLeft]))
    assert.deepEqual(entries, [['Start', '0px'], ['Middle', '0px'], ['Middle detail', '12px'], ['End', '0px']])
    await page.click('#vtoc a >> text=Middle detail')
    await page.waitForFunction(() => book.page === 4)
    await page.click('#vtoc a >> text=End')
    await page.waitForFunction(() => book.page === 5)
    assert.equal(await page.isVisible('#vtoc'), true, 'the panel stays open')
  })

  it('keeps zoom within 0.4 … 4 and fits a rotated landscape page by its rotated size', async () => {
    const page = await reader([B('a', '/books/outline.pdf', 'pdf', { page: 3 })])
    await open(page, 'a')
    for (let i = 0; i < 20; i++) await page.click('[data-v=zin]')
    assert.equal(await page.evaluate(() => sc), 4)
    for (let i = 0; i < 25; i++) await page.click('[data-v=zout]')
    assert.equal(await page.evaluate(() => sc), 0.4)
    await page.click('[data-v=rot]')
    await page.click('[data-v=fitp]')
    await settled(page)
    await page.waitForFunction(() => rd.drawn === rd.token)
    const r = await page.evaluate(() => {
      const pg = document.querySelector('#vpage'), c = document.querySelector('#vcan')
      return { sc, w: parseFloat(c.style.width), hgt: parseFloat(c.style.height), pw: pg.clientWidth, ph: pg.clientHeight }
    })
    // Page 3 is 400 × 300 points; turned a quarter it is 300 wide and 400 high.
    const want = Math.min((r.pw - 40) / 300, (r.ph - 20) / 400)
    assert.ok(Math.abs(r.sc - want) < 1e-9, JSON.stringify(r))
    assert.ok(Math.abs(r.w - 300 * want) < 0.5 && Math.abs(r.hgt - 400 * want) < 0.5, JSON.stringify(r))
    // Ctrl+wheel zooms the book.
    const before = r.sc
    const prevented = await page.evaluate(() => {
      const ev = new WheelEvent('wheel', { deltaY: -100, ctrlKey: true, bubbles: true, cancelable: true })
      document.querySelector('#vpage').dispatchEvent(ev)
      return ev.defaultPrevented
    })
    assert.equal(prevented, true)
    assert.ok(Math.abs(await page.evaluate(() => sc) - before - 0.2) < 0.011)
  })

  it('full screen through the host, left when the book closes', async () => {
    const page = await reader([B('a', '/books/outline.pdf', 'pdf')])
    await open(page, 'a')
    await page.click('[data-v=fs]')
    assert.deepEqual(await page.evaluate(() => [document.body.classList.contains('fs'), window.__host.fullscreen]), [true, true])
    await page.keyboard.press('Control+l')
    assert.equal(await page.evaluate(() => window.__host.fullscreen), false)
    await page.keyboard.press('Control+l')
    await page.click('[data-v=back]')
    assert.deepEqual(await page.evaluate(() => [document.body.classList.contains('fs'), window.__host.fullscreen, book]), [false, false, null])
    assert.equal(await page.isVisible('#shelf'), true)
  })
})

describe('reflowable books in the reader', () => {
  it('counts 3 virtual pages in 3601 characters; page 3 starts at character 3600; goVP clamps', async () => {
    const page = await reader([B('m', '/books/3601.mobi', 'mobi')])
    await open(page, 'm')
    assert.equal(await page.evaluate(() => [book.total, rd.cum[1]].join()), '3,3601')
    const at = async n => {
      await page.evaluate(n => goVP(n), n)
      await page.evaluate(() => new Promise(r => requestAnimationFrame(r)))
      return page.evaluate(() => {
        const pg = document.querySelector('#vpage')
        return [book.page, Math.round(pg.scrollTop), pg.scrollHeight - pg.clientHeight]
      })
    }
    const p3 = await at(3)
    assert.equal(p3[0], 3)
    assert.ok(Math.abs(p3[1] - 3600 / 3601 * p3[2]) <= 1, JSON.stringify(p3))
    const p2 = await at(2)
    assert.equal(p2[0], 2)
    assert.ok(Math.abs(p2[1] - 1800 / 3601 * p2[2]) <= 1)
    assert.deepEqual((await at(0)).slice(0, 2), [1, 0])
    assert.deepEqual((await at(-4)).slice(0, 2), [1, 0])
    const end = await at(99)
    assert.equal(end[0], 3)
    assert.ok(Math.abs(end[1] - end[2]) <= 1)
    assert.equal(await page.textContent('#vcount'), '/ 3')
  })

  it('goes through sections with next and previous, stopping at both ends, and by contents', async () => {
    const page = await reader([B('e', '/books/lighthouse.epub', 'epub')])
    await open(page, 'e')
    await page.click('[data-v=prev]')
    await settled(page)
    assert.equal((await section(page))[0], 0)
    await page.keyboard.press('ArrowRight')
    await page.keyboard.press('ArrowRight')
    await settled(page)
    assert.match((await section(page))[1], /The Harbour/)
    await page.click('[data-v=toc]')
    await page.click('#vtoc a >> text=The Letter')
    await settled(page)
    assert.deepEqual(await section(page).then(s => s[0]), 4)
    await page.click('[data-v=next]')
    await settled(page)
    assert.equal((await section(page))[0], 4)
    await page.click('#vtoc a >> text=Morning')
    await settled(page)
    assert.equal((await section(page))[0], 3)
  })

  it('follows an internal link to its section and fragment; a web link goes to the opener and the page stays', async () => {
    const page = await reader([B('e', '/books/edge.epub', 'epub')])
    await open(page, 'e')
    await page.waitForSelector('#vsec a')
    const url = page.url()
    await page.click('#vsec a >> text=outside link')
    await settled(page)
    assert.deepEqual(await page.evaluate(() => window.__host.calls.filter(c => c[0] === 'opener.openUrl')), [['opener.openUrl', 'https://example.org/x']])
    assert.equal(page.url(), url)
    await page.click('#vsec a >> text=to part two')
    await page.waitForFunction(() => rd.unit === 1 && document.querySelector('#bk-part'))
    await settled(page)
    const r = await page.evaluate(() => {
      const pg = document.querySelector('#vpage'), el = document.querySelector('#bk-part')
      return [pg.scrollTop > 0, Math.round(el.getBoundingClientRect().top - pg.getBoundingClientRect().top)]
    })
    assert.equal(r[0], true)
    assert.ok(r[1] >= -2 && r[1] < 40, JSON.stringify(r))
    assert.equal(page.url(), url)
  })

  it('turns pages with the wheel at the ends, one turn per 500 ms, and backwards shows the end of the previous section', async () => {
    const page = await reader([B('e', '/books/edge.epub', 'epub', { u: 2 })], { clock: Date.parse('2026-05-01T10:00:00Z') })
    await open(page, 'e')
    await page.waitForFunction(() => rd.unit === 2)
    // From here on only the test moves the clock: the gap between turns is exact on any machine.
    await page.clock.pauseAt(await page.evaluate(() => Date.now()) + 1000)
    const wheel = dy => page.evaluate(dy => {
      document.querySelector('#vpage').dispatchEvent(new WheelEvent('wheel', { deltaY: dy, bubbles: true, cancelable: true }))
    }, dy)
    await wheel(100)
    await page.waitForFunction(() => rd.unit === 3)
    await page.clock.runFor(499)
    await wheel(100)
    await settled(page)
    assert.equal(await page.evaluate(() => rd.unit), 3, 'a second turn within 500 ms is ignored')
    await page.clock.runFor(1)
    await wheel(-100)
    await page.waitForFunction(() => rd.unit === 2)
    await page.clock.runFor(500)
    await wheel(-100)
    await page.waitForFunction(() => rd.unit === 1)
    await page.clock.runFor(500)
    await settled(page)
    const end = await page.evaluate(() => { const pg = document.querySelector('#vpage'); return pg.scrollHeight - pg.clientHeight - pg.scrollTop })
    assert.ok(end <= 1, String(end))
    // Backwards at the top of the first section does nothing; the next turn starts from the top.
    await page.keyboard.press('Home')
    await page.waitForFunction(() => rd.unit === 0)
    await page.keyboard.press('ArrowUp')
    await settled(page)
    await page.keyboard.press('ArrowRight')
    await page.waitForFunction(() => rd.unit === 1)
    await settled(page)
    assert.equal(await page.evaluate(() => document.querySelector('#vpage').scrollTop), 0)
  })

  it('goes to a virtual page typed in the page-number field', async () => {
    const page = await reader([B('m', '/books/3601.mobi', 'mobi')])
    await open(page, 'm')
    await page.fill('#vpg', '2')
    await page.dispatchEvent('#vpg', 'change')
    await page.waitForFunction(() => book.page === 2)
    assert.equal(await page.inputValue('#vpg'), '2')
  })

  it('shows pictures by object URLs, keeps font zoom within 12 … 34 px, and revokes every URL on closing', async () => {
    const page = await reader([B('e', '/books/edge.epub', 'epub'), B('m', '/books/book.mobi', 'mobi')])
    await open(page, 'e')
    await page.waitForFunction(() => [...document.querySelectorAll('#vsec img')].filter(i => i.src.startsWith('blob:')).length === 3)
    assert.equal(await page.evaluate(() => document.querySelectorAll('#vsec img:not([src])').length), 1, 'the unlisted picture')
    for (let i = 0; i < 12; i++) await page.click('[data-v=zin]')
    assert.equal(await page.evaluate(() => document.querySelector('#vsec').style.fontSize), '34px')
    for (let i = 0; i < 14; i++) await page.click('[data-v=zout]')
    assert.equal(await page.evaluate(() => document.querySelector('#vsec').style.fontSize), '12px')
    await page.click('[data-v=back]')
    await open(page, 'm')
    await page.waitForFunction(() => document.querySelector('#vsec img')?.src.startsWith('blob:'))
    await page.evaluate(() => closeBook())
    const r = await page.evaluate(() => [window.__made.length, window.__made.filter(u => !window.__revoked.includes(u))])
    assert.ok(r[0] >= 4)
    assert.deepEqual(r[1], [])
  })

  it('remembers the section and scroll fraction and restores them at the next opening', async () => {
    const page = await reader([B('e', '/books/edge.epub', 'epub')])
    await open(page, 'e')
    await page.click('[data-v=next]')
    await page.waitForFunction(() => rd.unit === 1)
    await page.evaluate(() => { const pg = document.querySelector('#vpage'); pg.scrollTop = (pg.scrollHeight - pg.clientHeight) / 2 })
    await page.click('[data-v=back]')
    const kept = await page.evaluate(() => [db.lib.books[0].u, db.lib.books[0].sf])
    assert.equal(kept[0], 1)
    assert.ok(Math.abs(kept[1] - 0.5) < 0.01, String(kept[1]))
    await page.evaluate(() => window.__PLUMO_FLUSH__())
    const stored = JSON.parse(await storedRecord(page, 'plumo')).lib.books[0]
    assert.deepEqual([stored.u, stored.sf], kept)
    await open(page, 'e')
    await page.waitForFunction(() => rd.unit === 1 && document.querySelector('#vpage').scrollTop > 0)
    const f = await page.evaluate(() => { const pg = document.querySelector('#vpage'); return pg.scrollTop / (pg.scrollHeight - pg.clientHeight) })
    assert.ok(Math.abs(f - kept[1]) < 0.01, String(f))
  })

  it('a hostile section shown in the reader runs nothing', async () => {
    const page = await reader([B('x', '/books/hostile.epub', 'epub')])
    await open(page, 'x')
    await page.waitForFunction(() => document.querySelector('#vsec').textContent.includes('Safe text stays.'))
    await page.click('#vsec p')
    await settled(page)
    assert.equal(await page.evaluate(() => [window.__pwned, document.querySelectorAll('#vsec [onclick], #vsec [onerror]').length].join()), ',0')
  })

  it('shows the failure of a damaged book as a toast and stays on the shelf', async () => {
    await h.open()
    const page = await reader([B('d', '/books/broken.epub', 'epub')])
    await giveFiles(page, { '/books/broken.epub': fixture('epub', 'not-a-zip.epub') })
    await page.evaluate(() => openBook('d'))
    assert.equal(await page.textContent('#toast'), 'This file is not a valid EPUB book.')
    assert.equal(await page.evaluate(() => book), null)
    assert.equal(await page.isVisible('#shelf'), true)
  })
})
