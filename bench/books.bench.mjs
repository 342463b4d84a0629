// Book loaders: an EPUB with 8 MB of XHTML (python3's zipfile), a MOBI with
// 10 MB of text (the byte-level builder of the tests) and PDF.js's first page of
// a 300-page PDF (cairo), in headless Chromium and in the real program
// (WebKitGTK), side by side. Prints load times, file sizes and the longest
// stretch the page's main thread was held (a zero-delay timer's longest gap;
// WebKitGTK has no long-task entries). In the real program the times include
// reading the file through the real host (read_file); in Chromium the scripted
// host hands over bytes already in memory.
import { mkdtempSync, readFileSync, rmSync } from 'node:fs'
import { execFileSync } from 'node:child_process'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { eachEngine } from './engines.mjs'
import { watchStalls } from './figures.mjs'
import { makeBigEpub, makePdf } from './big-books.mjs'
import { makeMobi } from '../tests/fixtures/mobi/make-mobi.mjs'

const ROUNDS = 3
const tmp = mkdtempSync(join(tmpdir(), 'plumo-books-bench-'))
try {
  const epubFile = makeBigEpub(tmp)
  const pdfFile = makePdf(tmp, 300)
  const para = '<p>' + 'The tide came in over the sand bar and the boats waited for the light. '.repeat(6) + '</p>'
  const chapter = i => `<h2>Chapter ${i + 1}</h2>` + para.repeat(280)
  const mobiHtml = Array.from({ length: 84 }, (_, i) => chapter(i)).join('<mbp:pagebreak/>')
  const mobi = makeMobi({ html: mobiHtml })
  const epub = readFileSync(epubFile)
  const pdf = readFileSync(pdfFile)
  const xhtml = execFileSync('unzip', ['-Z', '-t', epubFile]).toString().trim()
  const mb = n => (n / 1e6).toFixed(1) + ' MB'
  console.log(`EPUB: ${mb(epub.length)} file, ${xhtml}; MOBI: ${mb(mobi.length)} file, ${mb(Buffer.byteLength(mobiHtml))} of text; ` +
    `PDF: ${mb(pdf.length)}, 300 pages`)

  await eachEngine(async engine => {
    const page = await engine.open()
    const paths = await page.giveFiles({ 'big.epub': epub, 'big.mobi': mobi, 'p300.pdf': pdf })
    await page.run(watchStalls)
    // `load(path)` runs in the page, timed there; the best of ROUNDS, and the longest hold over all of them.
    const run = async (load, path) => {
      const times = []
      await page.run(() => window.__stalls.begin())
      for (let r = 0; r < ROUNDS; r++) times.push(await page.run(load, path))
      await page.sleep(50)
      return { best: Math.min(...times), longest: await page.run(() => window.__stalls.end()) }
    }
    const line = (what, r, target) => console.log(`  ${what}: ${r.best.toFixed(0)} ms (target ≤ ${target} ms); ` +
      `longest hold ${r.longest.toFixed(0)} ms`)
    console.log(engine.label + ':')
    /* global loadEpub, loadMobi, loadPdf */
    line('EPUB load (8 MB XHTML)', await run(async p => {
      const t = performance.now()
      await loadEpub(p)
      return performance.now() - t
    }, paths['big.epub']), 1000)
    line('MOBI load (10 MB text)', await run(async p => {
      const t = performance.now()
      await loadMobi(p)
      return performance.now() - t
    }, paths['big.mobi']), 800)
    line('PDF first page (300 pages, scale 1.3)', await run(async p => {
      const t = performance.now()
      const d = await loadPdf(p)
      const pg = await d.getPage(1)
      const vp = pg.getViewport({ scale: 1.3 })
      const c = document.createElement('canvas'); c.width = vp.width; c.height = vp.height
      await pg.render({ canvasContext: c.getContext('2d'), viewport: vp }).promise
      d.destroy()
      return performance.now() - t
    }, paths['p300.pdf']), 500)
    await page.close()
  })
} finally {
  rmSync(tmp, { recursive: true, force: true })
}
