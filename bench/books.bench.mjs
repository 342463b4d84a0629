// Book loaders in headless Chromium: an EPUB with 8 MB of XHTML (python3's
// zipfile), a MOBI with 10 MB of text (the byte-level builder of the tests) and
// PDF.js's first page of a 300-page PDF (cairo). Prints load times, file sizes
// and the longest stretch the window was blocked (long tasks).
import { mkdtempSync, readFileSync, rmSync } from 'node:fs'
import { execFileSync } from 'node:child_process'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { setup } from '../tests/page/harness.mjs'
import { giveFiles } from '../tests/page/books.mjs'
import { makeBigEpub, makePdf } from './big-books.mjs'
import { makeMobi } from '../tests/fixtures/mobi/make-mobi.mjs'

const ROUNDS = 3
const tmp = mkdtempSync(join(tmpdir(), 'plumo-books-bench-'))
const env = await setup()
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

  const page = await env.open()
  await giveFiles(page, { '/b/big.epub': epub, '/b/big.mobi': mobi, '/b/p300.pdf': pdf })
  await page.evaluate(() => {
    window.longest = 0
    new PerformanceObserver(l => { for (const e of l.getEntries()) window.longest = Math.max(window.longest, e.duration) })
      .observe({ type: 'longtask' })
  })
  const run = expr => page.evaluate(`(async () => {
    const times = []
    window.longest = 0
    for (let r = 0; r < ${ROUNDS}; r++) { const t = performance.now(); await ${expr}; times.push(performance.now() - t) }
    await new Promise(r => setTimeout(r, 50))
    return { best: Math.min(...times), longest: window.longest }
  })()`)
  const mb = n => (n / 1e6).toFixed(1) + ' MB'
  const line = (what, r, target) => console.log(`${what}: ${r.best.toFixed(0)} ms (target ≤ ${target} ms); ` +
    `longest block ${r.longest.toFixed(0)} ms`)

  console.log(`EPUB: ${mb(epub.length)} file, ${xhtml}; MOBI: ${mb(mobi.length)} file, ${mb(Buffer.byteLength(mobiHtml))} of text; ` +
    `PDF: ${mb(pdf.length)}, 300 pages`)
  line('EPUB load (8 MB XHTML)', await run("loadEpub('/b/big.epub')"), 1000)
  line('MOBI load (10 MB text)', await run("loadMobi('/b/big.mobi')"), 800)
  line('PDF first page (300 pages, scale 1.3)', await run(`loadPdf('/b/p300.pdf').then(async d => {
    const p = await d.getPage(1)
    const vp = p.getViewport({ scale: 1.3 })
    const c = document.createElement('canvas'); c.width = vp.width; c.height = vp.height
    await p.render({ canvasContext: c.getContext('2d'), viewport: vp }).promise
    d.destroy()
  })`), 500)
} finally {
  await env.close()
  rmSync(tmp, { recursive: true, force: true })
}
