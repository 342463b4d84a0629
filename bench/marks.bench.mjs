// Highlights, search and KF8 books, in headless Chromium and in the real program
// (WebKitGTK): a search with no match through a 1000-page PDF (time, and the
// longest gap between main-thread turns meanwhile), a search in an EPUB of about
// 10 MB of XHTML, 1000 highlights wrapped when a section opens, drawHl with 1000
// highlights on a PDF page, and openBook to the first section of a KF8 book with
// about 10 MB of text (calibre's ebook-convert).
/* global db, tried, openBook, closeBook, rd, book, search, applyHl, drawHl, showCh */
import { mkdtempSync, readFileSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { eachEngine } from './engines.mjs'
import { makeBigEpub, makeKf8, makePdf } from './big-books.mjs'

const ROUNDS = 3
const tmp = mkdtempSync(join(tmpdir(), 'plumo-marks-bench-'))
try {
  const epubFile = makeBigEpub(tmp, 100)
  const files = {
    'p1000.pdf': readFileSync(makePdf(tmp, 1000)),
    'big.epub': readFileSync(epubFile),
    'big.azw3': readFileSync(makeKf8(tmp, epubFile)),
  }

  await eachEngine(async engine => {
    const record = { lang: 'en', theme: 'light', tour: 1, cats: [], notes: [], todos: [], lib: { books: [], secs: 0, view: 'flow' } }
    const page = await engine.open({ seed: text => writeStore('plumo', text), args: [JSON.stringify(record)] }) // eslint-disable-line no-undef
    const paths = await page.giveFiles(files)
    await page.click('button[data-tab=lib]')
    const r = await page.run(async (rounds, paths) => {
      const wait = cond => new Promise(res => { const f = () => cond() ? res() : setTimeout(f, 1); f() })
      const frame = () => new Promise(res => requestAnimationFrame(() => res()))
      const shelf = (id, fmt, path) => {
        db.lib.books = [{ id, path, name: id, fmt, page: 1, max: 0, total: 0, secs: 0, cv: '' }]
        tried.add(id)
      }
      const out = { pdf: [], gap: [], epub: [], epubAgain: [], wrap: [], draw: [], kf8: [] }

      // A search with no match through every page, and the main thread's longest turn meanwhile.
      shelf('p', 'pdf', paths['p1000.pdf'])
      await openBook('p')
      await wait(() => rd && rd.drawn === rd.token)
      for (let k = 0; k < 1; k++) {
        let gap = 0, last = performance.now(), on = true
        const tick = () => { const n = performance.now(); gap = Math.max(gap, n - last); last = n; if (on) setTimeout(tick, 0) }
        tick()
        const t = performance.now()
        await search('zzqx')
        out.pdf.push(performance.now() - t)
        on = false
        out.gap.push(gap)
      }
      // drawHl with 1000 highlights on the shown page.
      book.hl = Array.from({ length: 1000 }, (_, i) => ({ id: 'h' + i, u: 1, pg: 1, t: 'x', ts: i, c: '#fde04799',
        r: [[(i % 20) / 20, Math.floor(i / 20) / 50, 0.04, 0.015]] }))
      for (let k = 0; k < rounds; k++) {
        const t = performance.now()
        drawHl()
        document.body.offsetHeight // layout included
        out.draw.push(performance.now() - t)
        await frame()
      }
      book.hl = []
      closeBook()

      // Search in a 10 MB EPUB, the first time (case folding of every section) and again.
      shelf('e', 'epub', paths['big.epub'])
      await openBook('e')
      await wait(() => document.querySelector('#vsec')?.childElementCount > 0)
      let t = performance.now()
      await search('zzqx')
      out.epub.push(performance.now() - t)
      for (let k = 0; k < rounds; k++) {
        t = performance.now()
        await search('zzqy')
        out.epubAgain.push(performance.now() - t)
      }
      // 1000 highlights wrapped in one sweep when the section shows.
      const text = document.querySelector('#vsec').textContent
      const words = [...text.matchAll(/\S+/g)].filter((m, i) => i % 7 === 0).slice(0, 1000)
      book.hl = words.map((m, i) => ({ id: 'w' + i, u: 0, pg: 1, t: m[0], ts: i, c: '#86efac99', o: [m.index, m.index + m[0].length] }))
      for (let k = 0; k < rounds; k++) {
        await showCh(0)
        for (const m of document.querySelectorAll('#vsec mark')) m.replaceWith(...m.childNodes)
        document.querySelector('#vsec').normalize()
        t = performance.now()
        applyHl()
        document.body.offsetHeight
        out.wrap.push(performance.now() - t)
        out.marks = document.querySelectorAll('#vsec mark').length
      }
      book.hl = []
      closeBook()

      // A KF8 book to its first section.
      for (let k = 0; k < rounds; k++) {
        shelf('k', 'mobi', paths['big.azw3'])
        t = performance.now()
        await openBook('k')
        await wait(() => document.querySelector('#vsec')?.childElementCount > 0)
        out.kf8.push(performance.now() - t)
        out.kf8Sections = rd.count
        out.kf8Chars = rd.cum[rd.count]
        closeBook()
      }
      return Object.fromEntries(Object.entries(out).map(([k, v]) => [k, Array.isArray(v) ? Math.min(...v) : v]))
    }, ROUNDS, paths)
    console.log(engine.label + ':')
    console.log(`  search with no match, 1000-page PDF: ${(r.pdf / 1000).toFixed(1)} s (target ≤ 20 s), longest main-thread turn ${r.gap.toFixed(0)} ms (target ≤ 50 ms)`)
    console.log(`  drawHl with 1000 highlights: ${r.draw.toFixed(1)} ms (target ≤ 30 ms)`)
    console.log(`  search in an EPUB of ${(files['big.epub'].length / 1e6).toFixed(1)} MB: first ${r.epub.toFixed(0)} ms, again ${r.epubAgain.toFixed(0)} ms (target ≤ 300 ms)`)
    console.log(`  1000 highlights wrapped when a section opens (${r.marks} marks): ${r.wrap.toFixed(1)} ms (target ≤ 100 ms)`)
    console.log(`  openBook to the first section of a KF8 book (${(r.kf8Chars / 1e6).toFixed(1)} M characters, ${r.kf8Sections} sections): ${r.kf8.toFixed(0)} ms (target ≤ 800 ms)`)
    await page.close()
  })
} finally {
  rmSync(tmp, { recursive: true, force: true })
}
