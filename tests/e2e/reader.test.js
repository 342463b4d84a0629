// Books in the real program: a PDF (cairo) and an EPUB (pandoc) added through
// the file dialog open in the reader on WebKitGTK; the PDF page is drawn with
// its text layer, the EPUB section shows its picture, and the reading position
// is back after Quit and a new start.
/* global db, rd, book, openBook */
import { describe, it, before, after, afterEach } from 'node:test'
import assert from 'node:assert/strict'
import { copyFileSync, mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { startDesktop, waitUntil, ROOT } from './harness.mjs'

const FIX = join(ROOT, 'tests/fixtures')
describe('reader on the real program', () => {
  let desktop, dir
  before(async () => {
    desktop = await startDesktop({ portal: true })
    dir = mkdtempSync(join(tmpdir(), 'plumo-books-'))
    copyFileSync(join(FIX, 'pdf/outline-5-pages.pdf'), join(dir, 'Lighthouse Notes.pdf'))
    copyFileSync(join(FIX, 'epub/pandoc-epub3.epub'), join(dir, 'The Lighthouse Keeper.epub'))
  })
  after(async () => {
    await desktop?.close()
    if (dir) rmSync(dir, { recursive: true, force: true })
  })
  afterEach(async () => { await desktop.stopApps() })

  async function addByDialog(page, path) {
    const count = await page.run(() => db.lib.books.length)
    const clicked = page.run(() => { document.querySelector('#addpdf').click() })
    const asked = await desktop.portal.next(v => v && v.dialog === 'open' && !v.answered)
    asked.answered = true
    desktop.portal.send('accept ' + path)
    await clicked
    await waitUntil(() => page.run(n => db.lib.books.length === n + 1, count), { what: 'the book on the shelf' })
  }

  it('opens a PDF and an EPUB from the file dialog and keeps the position across Quit', async () => {
    const app = await desktop.launch()
    const page = await app.connect()
    await page.waitForBoot()
    await page.run(() => { document.querySelector('button[data-tab=lib]').click() })
    await addByDialog(page, join(dir, 'Lighthouse Notes.pdf'))
    await addByDialog(page, join(dir, 'The Lighthouse Keeper.epub'))
    assert.deepEqual(await page.run(() => db.lib.books.map(b => [b.name, b.fmt])),
      [['Lighthouse Notes', 'pdf'], ['The Lighthouse Keeper', 'epub']])

    // The PDF: drawn on the canvas, with text in the selectable layer.
    await page.run(() => openBook(db.lib.books[0].id))
    await waitUntil(() => page.run(() => !!rd && rd.drawn > 0 && rd.drawn === rd.token &&
      document.querySelectorAll('#vtext span').length > 3), { what: 'the first PDF page with its text layer', timeout: 30000 })
    const drawn = await page.run(() => {
      const c = document.querySelector('#vcan')
      const px = c.getContext('2d').getImageData(0, 0, c.width, c.height).data
      let dark = 0
      for (let i = 0; i < px.length; i += 4) if (px[i] < 100 && px[i + 3] > 0) dark++
      return { dark, text: document.querySelector('#vtext').textContent }
    })
    assert.ok(drawn.dark > 200, JSON.stringify(drawn.dark))
    assert.match(drawn.text, /Page 1 of 5/)
    await page.run(() => { document.querySelector('[data-v=next]').click() })
    await waitUntil(() => page.run(() => book.page === 2 && rd.drawn === rd.token), { what: 'page 2' })
    await page.run(() => { document.querySelector('[data-v=back]').click() })

    // The EPUB: its first chapter shows the lamp picture through an object URL.
    await page.run(() => openBook(db.lib.books[1].id))
    await waitUntil(() => page.run(() => !!rd && !!document.querySelector('#vsec')?.childElementCount), { what: 'the first section' })
    for (let i = 0; i < 2; i++) await page.run(() => { document.querySelector('[data-v=next]').click() })
    await waitUntil(() => page.run(() => rd.unit === 2 && !!document.querySelector('#vsec img')), { what: 'the chapter' })
    const pic = await page.run(async () => {
      const img = document.querySelector('#vsec img')
      await img.decode()
      return [img.src.slice(0, 5), img.naturalWidth, img.naturalHeight]
    })
    assert.deepEqual(pic, ['blob:', 120, 80])
    await page.run(() => { document.querySelector('[data-v=back]').click() })
    assert.deepEqual(await desktop.clickTray('Quit'), { clicked: 'Quit' })
    assert.deepEqual(await app.exited, { code: 0, signal: null })

    // A new start: both books where they were left.
    const again = await desktop.launch()
    const page2 = await again.connect()
    await page2.waitForBoot()
    const kept = await page2.run(() => db.lib.books.map(b => ({ page: b.page, total: b.total, u: b.u ?? null })))
    assert.deepEqual(kept[0], { page: 2, total: 5, u: null })
    assert.equal(kept[1].u, 2)
    await page2.run(() => { document.querySelector('button[data-tab=lib]').click() })
    await page2.run(() => openBook(db.lib.books[1].id))
    await waitUntil(() => page2.run(() => !!rd && rd.unit === 2 && !!document.querySelector('#vsec img')), { what: 'the same chapter' })
    await page2.run(() => { document.querySelector('[data-v=back]').click() })
    await page2.run(() => openBook(db.lib.books[0].id))
    await waitUntil(() => page2.run(() => !!rd && rd.drawn > 0 && book.page === 2), { what: 'the same PDF page' })
    assert.deepEqual(await desktop.clickTray('Quit'), { clicked: 'Quit' })
    await again.exited
  })
})
