// Export and share in headless Chromium and in the real program (WebKitGTK),
// side by side: from the export list's choice to the save_file call for a
// 20 MB note with 20 photos (targets ≤ 3 s in WebKitGTK, ≤ 1.5 s in Chromium)
// with the longest main-thread stall meanwhile (target ≤ 200 ms), for each
// format; and share_start with a 20 MB file (target ≤ 400 ms, real host only:
// the scripted host of Chromium serves nothing).
/* global db, pack, pdfBuild, docxBuild */
import { eachEngine } from './engines.mjs'
import { installPhotos, spread, watchStalls } from './figures.mjs'

const ROUNDS = 3

// In the page: a note of about 20 MB: 20 distinct 1600 by 1200 JPEG photos among paragraphs.
async function bigNote() {
  const urls = window.benchPhotos(20, 0.6)
  const parts = urls.map((url, p) => `<h2>Photo ${p}</h2>` +
    '<div>Le renard brun &amp; <b>rapide</b> saute par-dessus le chien.</div>'.repeat(50) +
    `<p><img src="${url}" style="width: 400px;"></p>`)
  db.notes.push({ id: 'bench', cat: db.cats[0].id, title: 'Bench', html: parts.join(''), ts: 1, cr: 1 })
  open('bench')
  await Promise.all([...document.querySelectorAll('#ed img')].map(i => i.decode()))
  return urls.reduce((n, u) => n + u.length, 0)
}

// From the choice in the export list to the moment save_file is asked for, seen through `pack`'s caller.
async function timeExport(kind) {
  if (kind === 'pdf' && typeof pdfBuild !== 'function') return null
  if (kind === 'docx' && typeof docxBuild !== 'function') return null
  window.__stalls.begin()
  const t = performance.now()
  const { data } = await pack(kind)
  const took = performance.now() - t
  // The watcher's next step measures the stretch the last piece of work held the thread.
  await new Promise(resolve => setTimeout(resolve, 0))
  return { ms: took, stall: window.__stalls.end(), bytes: data.length }
}

async function timeShare() {
  if (!window.__PLUMO__ || !window.__PLUMO__.invoke || window.__host) return null
  const data = new Uint8Array(20 * 1024 * 1024).map((_, i) => i * 7)
  const t = performance.now()
  await window.__PLUMO__.invoke('share_start', { files: [['big.pdf', data]] })
  const took = performance.now() - t
  await window.__PLUMO__.invoke('share_stop', {})
  return took
}

await eachEngine(async engine => {
  console.log(engine.label + ':')
  const page = await engine.open()
  await page.run(installPhotos)
  const bytes = await page.run(bigNote)
  await page.run(watchStalls)
  console.log(`  note of ${(bytes / 1e6).toFixed(1)} MB of pictures`)
  for (const kind of ['md', 'txt', 'pdf', 'docx']) {
    const runs = []
    for (let r = 0; r < ROUNDS; r++) runs.push(await page.run(timeExport, kind))
    if (!runs[0]) { console.log(`  ${kind}: no writer in this build`); continue }
    console.log(`  export ${kind} (${(runs[0].bytes / 1e6).toFixed(1)} MB): ${spread(runs.map(r => r.ms))} ` +
      `(target ≤ 3000 ms in WebKitGTK, ≤ 1500 ms in Chromium); longest stall ${spread(runs.map(r => r.stall))} (target ≤ 200 ms)`)
  }
  const share = []
  for (let r = 0; r < ROUNDS; r++) share.push(await page.run(timeShare))
  console.log(share[0] === null ? '  share_start: scripted host, not measured'
    : `  share_start with 20 MB: ${spread(share)} (target ≤ 400 ms)`)
  await page.close()
})
