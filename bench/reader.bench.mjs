// Shelf and reader, in headless Chromium and in the real program (WebKitGTK),
// side by side: re-rendering a shelf of ten books with covers, openBook to the
// first PDF page of a 300-page PDF (cairo), the next page, and openBook to the
// first section of an EPUB with 8 MB of XHTML. In the real program the books
// are read from disk through the real host.
/* global db, lib, tried, openBook, closeBook, nextU, rd, writeStore */
import { mkdtempSync, readFileSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { eachEngine } from './engines.mjs'
import { makeBigEpub, makePdf } from './big-books.mjs'

const ROUNDS = 5
const tmp = mkdtempSync(join(tmpdir(), 'plumo-reader-bench-'))
try {
  const epubFile = makeBigEpub(tmp)
  const pdfFile = makePdf(tmp, 300)
  const pdf = readFileSync(pdfFile)
  const epub = readFileSync(epubFile)

  await eachEngine(async engine => {
    const record = { lang: 'en', theme: 'light', tour: 1, cats: [], notes: [], todos: [], lib: { books: [], secs: 0, view: 'flow' } }
    const page = await engine.open({ seed: text => writeStore('plumo', text), args: [JSON.stringify(record)] })
    const paths = await page.giveFiles({ 'p300.pdf': pdf, 'big.epub': epub })
    await page.click('button[data-tab=lib]')
    // A shelf of ten books, each with a 300 × 450 JPEG cover like the ones the shelf makes.
    const shelf = await page.run(async rounds => {
      const c = document.createElement('canvas')
      c.width = 300; c.height = 450
      const g = c.getContext('2d')
      for (let i = 0; i < 10; i++) {
        g.fillStyle = `hsl(${i * 36} 60% 40%)`; g.fillRect(0, 0, 300, 450)
        g.fillStyle = '#fff'; g.font = '40px sans-serif'; g.fillText('Book ' + i, 30, 200)
        db.lib.books.push({ id: 'b' + i, path: `/b/book${i}.pdf`, name: 'Book ' + i, fmt: 'pdf', page: 3, max: 40, total: 300,
          secs: 4000, cv: c.toDataURL('image/jpeg', 0.72) })
      }
      const out = {}
      for (const view of ['flow', 'list']) {
        db.lib.view = view
        const times = []
        for (let r = 0; r < rounds; r++) {
          const t = performance.now()
          lib()
          document.body.offsetHeight // style and layout included
          times.push(performance.now() - t)
          await new Promise(r => requestAnimationFrame(() => r()))
        }
        out[view] = Math.min(...times)
      }
      db.lib.books = []
      return out
    }, ROUNDS)
    console.log(engine.label + ':')
    console.log(`  Shelf of ten books with covers, render + layout: flow ${shelf.flow.toFixed(1)} ms, list ${shelf.list.toFixed(1)} ms (target < 16 ms)`)

    const open = await page.run(async (rounds, pdfPath, epubPath) => {
      const wait = cond => new Promise(r => { const f = () => cond() ? r() : setTimeout(f, 1); f() })
      const res = { pdf: [], next: [], epub: [] }
      for (let r = 0; r < rounds; r++) {
        db.lib.books = [{ id: 'p', path: pdfPath, name: 'p', fmt: 'pdf', page: 1, max: 0, total: 0, secs: 0, cv: '' },
          { id: 'e', path: epubPath, name: 'e', fmt: 'epub', page: 1, max: 0, total: 0, secs: 0, cv: '' }]
        tried.add('p'); tried.add('e')
        let t = performance.now()
        await openBook('p')
        await wait(() => rd && rd.drawn === rd.token)
        res.pdf.push(performance.now() - t)
        t = performance.now()
        nextU()
        await wait(() => rd.drawn === rd.token)
        res.next.push(performance.now() - t)
        closeBook()
        t = performance.now()
        await openBook('e')
        await wait(() => document.querySelector('#vsec')?.childElementCount > 0)
        res.epub.push(performance.now() - t)
        closeBook()
      }
      return Object.fromEntries(Object.entries(res).map(([k, v]) => [k, Math.min(...v)]))
    }, ROUNDS, paths['p300.pdf'], paths['big.epub'])
    console.log(`  openBook to first PDF page drawn (300 pages, ${(pdf.length / 1e6).toFixed(1)} MB): ${open.pdf.toFixed(0)} ms (target ≤ 500 ms)`)
    console.log(`  next PDF page drawn: ${open.next.toFixed(0)} ms (target ≤ 100 ms)`)
    console.log(`  openBook to first section shown (EPUB, 8 MB XHTML, ${(epub.length / 1e6).toFixed(2)} MB file): ${open.epub.toFixed(0)} ms (target ≤ 1000 ms)`)
    await page.close()
  })
} finally {
  rmSync(tmp, { recursive: true, force: true })
}
