// The library shelf: adding books by dialog and from outside, the ten-book
// limit, names and formats, the cover flow and list, covers made from real
// books, removal, missing files and reading time.
/* global db, lib, addBook, openExt, info, pct, fT, toFinish, book */
import { describe, it, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { setup, stored as storedRecord } from './harness.mjs'
import { giveFiles, fixture } from './books.mjs'

const BASE = { lang: 'en', theme: 'light', tour: 1, cats: [], notes: [], todos: [] }
const FILES = {
  '/books/outline.pdf': fixture('pdf', 'outline-5-pages.pdf'),
  '/books/lighthouse.epub': fixture('epub', 'pandoc-epub3.epub'),
  '/books/book.mobi': fixture('mobi', 'palmdoc-book.mobi'),
  '/books/broken.epub': fixture('epub', 'truncated.epub'),
}
const mkBook = (i, extra = {}) => ({ id: 'b' + i, path: `/books/n${i}.pdf`, name: 'Book ' + i, fmt: 'pdf', page: 1,
  max: 0, total: 0, secs: 0, cv: '', ...extra })

let h
before(async () => { h = await setup() })
after(() => h.close())

async function shelf(lib, opts = {}) {
  const page = await h.open({ storage: { plumo: { ...BASE, lib } }, ...opts })
  await giveFiles(page, FILES)
  await page.evaluate(() => { window.__host.answers['dialog.open'] = () => window.__pick ?? null })
  await page.click('button[data-tab=lib]')
  return page
}
const books = page => page.evaluate(() => db.lib.books.map(b => ({ path: b.path, name: b.name, fmt: b.fmt })))
const pick = (page, path) => page.evaluate(p => { window.__pick = p }, path)
const reads = page => page.evaluate(() => window.__host.calls.filter(c => c[0] === 'read_file').map(c => c[1].path))

describe('adding books', () => {
  it('adds by the dialog with the Ebooks filter, once per exact path, a path in other case a second book', async () => {
    const page = await shelf({ books: [], secs: 0, view: 'flow' })
    await pick(page, '/books/Report.final.pdf')
    await page.click('#addpdf')
    await pick(page, '/books/story.azw')
    await page.click('#addpdf')
    await pick(page, '/books/Report.final.pdf')
    await page.click('#addpdf')
    await pick(page, '/books/REPORT.final.pdf')
    await page.click('#addpdf')
    await pick(page, null)
    await page.click('#addpdf')
    const dlg = await page.evaluate(() => window.__host.calls.find(c => c[0] === 'dialog.open')[1])
    assert.deepEqual(dlg.filters, [{ name: 'Ebooks', extensions: ['pdf', 'epub', 'mobi', 'azw', 'azw3'] }])
    assert.deepEqual(await books(page), [
      { path: '/books/Report.final.pdf', name: 'Report.final', fmt: 'pdf' },
      { path: '/books/story.azw', name: 'story', fmt: 'mobi' },
      { path: '/books/REPORT.final.pdf', name: 'REPORT.final', fmt: 'pdf' }])
    // Adding an existing path centres it.
    await pick(page, '/books/Report.final.pdf')
    await page.click('#addpdf')
    assert.equal(await page.evaluate(() => db.lib.ci), 0)
    const rec = await page.evaluate(() => db.lib.books[0])
    assert.deepEqual([rec.page, rec.max, rec.total, rec.secs, typeof rec.id], [1, 0, 0, 0, 'string'])
  })

  it('opens a file from outside in the reader; other extensions are ignored; a Windows path is named right', async () => {
    const page = await shelf({ books: [], secs: 0, view: 'flow' })
    await page.evaluate(() => openExt('/books/notes.txt'))
    await page.evaluate(() => openExt('C:\\Users\\ada\\Books\\lighthouse.EPUB'))
    assert.deepEqual(await books(page), [{ path: 'C:\\Users\\ada\\Books\\lighthouse.EPUB', name: 'lighthouse', fmt: 'epub' }])
    await page.evaluate(() => openExt('/books/outline.pdf'))
    await page.waitForSelector('#vcan')
    assert.equal(await page.evaluate(() => book && book.path), '/books/outline.pdf')
    assert.equal(await page.isVisible('#shelf'), false)
  })

  for (const answer of ['y', 'n']) {
    it(`with ten books the eleventh asks to finish one first; answer ${answer}`, async () => {
      const ten = Array.from({ length: 10 }, (_, i) => mkBook(i, { max: [0, 40, 100, 70, 70][i] ?? 0, total: 100 }))
      ten[3].path = '/books/outline.pdf'
      const page = await shelf({ books: ten, secs: 0, view: 'list' })
      await page.evaluate(() => { window.__added = addBook('/books/eleven.pdf') })
      // One paragraph: the two line breaks show as a space.
      const msg = await page.textContent('dialog[open] p')
      assert.equal(msg.replace(/\s+/g, ' '), 'Library full (10 books max). Finish one of your books first, ' +
        'then import a new one. Continue reading “Book 3” (70% read)?')
      assert.match(msg, /one\.\n\nContinue/)
      await page.click(`dialog[open] button[value=${answer}]`)
      assert.equal(await page.evaluate(() => window.__added.then(b => b === undefined)), true)
      assert.equal(await page.evaluate(() => db.lib.books.length), 10)
      if (answer === 'y') {
        await page.waitForSelector('#vcan')
        assert.equal(await page.evaluate(() => book.id), 'b3')
      } else {
        assert.equal(await page.evaluate(() => book), null)
      }
    })
  }

  it('chooses the book to finish: most advanced unfinished, else the first unfinished, else none', async () => {
    const page = await shelf({ books: [], secs: 0, view: 'flow' })
    const r = await page.evaluate(() => {
      const set = list => { db.lib.books = list.map(([id, max, total]) => ({ id, path: id + '.pdf', max, total })) }
      const out = []
      set([['a', 0, 10], ['b', 5, 10], ['c', 5, 10], ['d', 10, 10]]); out.push(toFinish()?.id)
      set([['a', 10, 10], ['b', 0, 0], ['c', 0, 10]]); out.push(toFinish()?.id)
      set([['a', 10, 10]]); out.push(toFinish()?.id ?? null)
      set([]); out.push(toFinish()?.id ?? null)
      return out
    })
    assert.deepEqual(r, ['b', 'b', null, null])
  })

  it('a full shelf with every book finished asks only the limit question, and yes does nothing', async () => {
    const ten = Array.from({ length: 10 }, (_, i) => mkBook(i, { max: 5, total: 5 }))
    const page = await shelf({ books: ten, secs: 0, view: 'list' })
    await page.evaluate(() => { addBook('/books/eleven.pdf') })
    assert.equal(await page.textContent('dialog[open] p'),
      'Library full (10 books max). Finish one of your books first, then import a new one.')
    await page.click('dialog[open] button[value=y]')
    assert.equal(await page.evaluate(() => book), null)
  })
})

describe('drawing the shelf', () => {
  it('derives progress, time and the information line in both languages', async () => {
    const page = await shelf({ books: [], secs: 0, view: 'flow' })
    const r = await page.evaluate(() => {
      const fresh = { path: 'a.pdf' }, mid = { path: 'b.pdf', page: 12, max: 126, total: 300, secs: 3900 }
      const out = [info(fresh), info(mid), pct({ max: 400, total: 300 }), fT(0), fT(12 * 3600 + 5 * 60 + 59)]
      db.lang = 'fr'
      out.push(info(mid))
      db.lang = 'en'
      return out
    })
    assert.deepEqual(r, ['0% read · page 1/? · 0h 00m', '42% read · page 12/300 · 1h 05m', 100, '0h 00m', '12h 05m',
      '42% lu · page 12/300 · 1h 05m'])
  })

  it('shows the header, names as text, and hides flow items at distance 7 or more', async () => {
    const eight = Array.from({ length: 8 }, (_, i) => mkBook(i))
    eight[0].name = '<img src=x onerror="window.__pwned=1">'
    const page = await shelf({ books: eight, secs: 3 * 3600 + 7 * 60, view: 'flow', ci: 0 })
    assert.equal(await page.textContent('.lhead .ltime'), 'Total reading time: 3h 07m · 8/10')
    const r = await page.evaluate(() => [...document.querySelectorAll('.cfit')].map(e => [e.style.opacity, e.style.zIndex]))
    assert.deepEqual(r.map(x => x[0]), ['1', '1', '1', '1', '1', '1', '1', '0'])
    assert.deepEqual(r.map(x => +x[1]), [50, 49, 48, 47, 46, 45, 44, 43])
    assert.equal(await page.textContent('.cfit[data-ci="0"] .cfname'), '<img src=x onerror="window.__pwned=1">')
    assert.equal(await page.evaluate(() => window.__pwned), undefined)
    const t = await page.evaluate(() => document.querySelector('.cfit[data-ci="2"]').style.transform)
    assert.equal(t, 'translateX(183px) translateZ(-90px) rotateY(-58deg)')
  })

  it('moves the flow with the arrows, the keys and clicks; a click on the centred cover opens it', async () => {
    const three = [mkBook(0), mkBook(1, { path: '/books/outline.pdf' }), mkBook(2)]
    const page = await shelf({ books: three, secs: 0, view: 'flow' })
    await page.click('[data-cfn="1"]')
    assert.equal(await page.evaluate(() => db.lib.ci), 1)
    await page.keyboard.press('ArrowRight')
    await page.keyboard.press('ArrowRight')
    assert.equal(await page.evaluate(() => db.lib.ci), 2)
    await page.keyboard.press('ArrowLeft')
    // Side covers sit partly behind the centred one: click them where they are.
    await page.dispatchEvent('.cfit[data-ci="0"]', 'click')
    assert.equal(await page.evaluate(() => db.lib.ci), 0)
    await page.click('[data-cfn="-1"]')
    assert.equal(await page.evaluate(() => db.lib.ci), 0)
    await page.click('[data-cfn="1"]')
    await page.dispatchEvent('.cfit[data-ci="1"]', 'click')
    await page.waitForSelector('#vcan')
    assert.equal(await page.evaluate(() => book.id), 'b1')
  })

  it('switches to the list and back, and removal asks, keeps the file and clamps the centred index', async () => {
    const three = [mkBook(0), mkBook(1), mkBook(2)]
    const page = await shelf({ books: three, secs: 50, view: 'flow', ci: 2 })
    await page.click('.cfi [data-rm]')
    await page.click('dialog[open] button[value=n]')
    assert.equal(await page.evaluate(() => db.lib.books.length), 3)
    await page.click('.cfi [data-rm]')
    await page.click('dialog[open] button[value=y]')
    // The answer reaches the shelf after the dialog closes.
    await page.waitForFunction(() => db.lib.books.length === 2)
    assert.deepEqual(await page.evaluate(() => [db.lib.books.map(b => b.id), db.lib.ci, db.lib.secs]), [['b0', 'b1'], 1, 50])
    await page.click('[data-lv=list]')
    assert.equal(await page.evaluate(() => [db.lib.view, document.getElementById('shelf').className].join()), 'list,list')
    assert.equal(await page.textContent('.lrow[data-bk=b0] .inf'), '0% read · page 1/? · 0h 00m')
    assert.equal(await page.getAttribute('.lrow [data-rm]', 'title'), 'Remove')
    await page.click('.lrow[data-bk=b1] [data-rm]')
    await page.click('dialog[open] button[value=y]')
    await page.waitForFunction(() => db.lib.books.length === 1)
    assert.deepEqual(await page.evaluate(() => db.lib.books.map(b => b.id)), ['b0'])
    await page.click('[data-lv=flow]')
    assert.equal(await page.evaluate(() => db.lib.view), 'flow')
  })

  it('shows the empty text on an empty shelf, in French too', async () => {
    const page = await shelf({ books: [], secs: 0 })
    assert.equal(await page.textContent('.lempty'), 'Add a PDF to start. Plumo remembers your page, progress and reading time.')
    await page.click('#lang')
    assert.equal(await page.textContent('#addpdf'), '+ Ajouter un livre')
  })
})

describe('covers', () => {
  it('makes a PDF cover 300 px wide from page 1 and an EPUB and MOBI cover from their cover images', async () => {
    const page = await shelf({ books: [
      mkBook(0, { path: '/books/outline.pdf', cv: undefined }),
      mkBook(1, { path: '/books/lighthouse.epub', fmt: 'epub', cv: undefined }),
      mkBook(2, { path: '/books/book.mobi', fmt: 'mobi', cv: undefined })], secs: 0 })
    // Three covers take what the machine gives them: bounded by the runner, not by a guess.
    await page.waitForFunction(() => db.lib.books.every(b => b.cv !== undefined), null, { timeout: 0 })
    const r = await page.evaluate(() => Promise.all(db.lib.books.map(async b => {
      const img = new Image()
      img.src = b.cv
      await img.decode()
      const c = document.createElement('canvas')
      c.width = img.naturalWidth; c.height = img.naturalHeight
      const g = c.getContext('2d')
      g.drawImage(img, 0, 0)
      return [b.cv.slice(0, 23), img.naturalWidth, img.naturalHeight, [...g.getImageData(img.naturalWidth / 2, 5, 1, 1).data]]
    })))
    assert.deepEqual(r[0].slice(0, 3), ['data:image/jpeg;base64,', 300, 400])
    // pandoc's cover is 600 × 900 dark blue: scaled down to 300 wide.
    assert.deepEqual(r[1].slice(0, 3), ['data:image/jpeg;base64,', 300, 450])
    assert.ok(r[1][3][2] > 90 && r[1][3][0] < 60, JSON.stringify(r[1][3]))
    // The MOBI cover (64 × 96) is never enlarged.
    assert.deepEqual(r[2].slice(0, 3), ['data:image/jpeg;base64,', 64, 96])
    assert.equal(await page.locator('.cfit img').count(), 3)
  })

  it('stores a failed cover as "" and retries it only at the next start; foreign covers are not shown', async () => {
    const page = await shelf({ books: [
      mkBook(0, { path: '/books/broken.epub', fmt: 'epub', cv: undefined }),
      mkBook(1, { cv: 'data:image/svg+xml;base64,PHN2Zz48L3N2Zz4=' })], secs: 0 })
    await page.waitForFunction(() => db.lib.books[0].cv === '')
    await page.evaluate(() => { lib(); lib() })
    await page.waitForTimeout(300)
    assert.deepEqual(await reads(page), ['/books/broken.epub', '/books/n1.pdf'])
    await page.evaluate(() => window.__PLUMO_FLUSH__())
    assert.equal(await page.locator('.cfit img').count(), 0)
    // Next start: the file has been mended.
    await page.reload()
    await giveFiles(page, { ...FILES, '/books/broken.epub': fixture('epub', 'pandoc-epub3.epub') })
    await page.click('button[data-tab=lib]')
    await page.waitForFunction(() => db.lib.books[0].cv.startsWith('data:image/jpeg'))
  })
})

describe('missing files and reading time', () => {
  it('a book whose file is gone shows the host error, is marked, and keeps its record until the file is back', async () => {
    const page = await shelf({ books: [mkBook(0, { path: '/media/usb/gone.pdf', max: 3, total: 10, hl: [{ id: 'h' }] })], secs: 0 })
    await page.click('.cfi [data-bk]')
    await page.waitForFunction(() => document.getElementById('toast').textContent.includes('os error 2'))
    assert.equal(await page.textContent('#toast'), 'No such file or directory (os error 2)')
    assert.equal(await page.textContent('.cfit .gone'), 'File not found')
    assert.deepEqual(await page.evaluate(() => [db.lib.books.length, db.lib.books[0].max, db.lib.books[0].hl.length]), [1, 3, 1])
    await giveFiles(page, { '/media/usb/gone.pdf': fixture('pdf', 'outline-5-pages.pdf') })
    await page.click('.cfi [data-bk]')
    await page.waitForSelector('#vcan')
    await page.click('[data-v=back]')
    assert.equal(await page.locator('.gone').count(), 0)
  })

  it('counts reading time only while the reader is in front and the window focused, saving every 10 s', async () => {
    const page = await shelf({ books: [mkBook(0, { path: '/books/lighthouse.epub', fmt: 'epub', cv: '' })], secs: 100 },
      { clock: Date.parse('2026-05-01T10:00:00Z') })
    await page.evaluate(() => { window.__focus = true; document.hasFocus = () => window.__focus })
    // From here on only the test moves the clock: runFor(n * 1000) is exactly n ticks.
    await page.clock.pauseAt(await page.evaluate(() => Date.now()) + 1000)
    await page.clock.runFor(3000)
    assert.equal(await page.evaluate(() => db.lib.secs), 100, 'the shelf counts nothing')
    await page.click('.cfi [data-bk]')
    await page.waitForFunction(() => document.querySelector('#vsec')?.childElementCount > 0)
    await page.clock.runFor(5000)
    const a = await page.evaluate(() => [db.lib.secs, db.lib.books[0].secs])
    assert.deepEqual(a, [105, 5])
    await page.evaluate(() => { window.__focus = false })
    await page.clock.runFor(5000)
    assert.deepEqual(await page.evaluate(() => [db.lib.secs, db.lib.books[0].secs]), a)
    await page.evaluate(() => { window.__focus = true })
    await page.click('button[data-tab=notes]')
    await page.clock.runFor(5000)
    assert.deepEqual(await page.evaluate(() => [db.lib.secs, db.lib.books[0].secs]), a)
    await page.click('button[data-tab=lib]')
    assert.equal(await page.isVisible('#vsec'), true, 'the book stays open behind other tabs')
    await page.clock.runFor(5000)
    await page.evaluate(() => window.__PLUMO_FLUSH__())
    const stored = JSON.parse(await storedRecord(page, 'plumo')).lib
    assert.equal(stored.secs, 110)
    assert.equal(stored.books[0].u, 0)
  })
})
