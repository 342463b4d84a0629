// The DOCX and PDF writers in headless Chromium and in the real program
// (WebKitGTK): a DOCX of 10,000 paragraphs and 20 pictures of 1 MB, a PDF of
// about 200 pages of text, 20 MB of pictures into a PDF, and the same 200
// pages in Greek through pdfExport (the host subsets DejaVu Sans; the scripted
// host of headless Chromium hands over the whole font instead).
/* global docxBuild, pdfBuild, pdfExport */
import { readFileSync } from 'node:fs'
import { eachEngine } from './engines.mjs'

const ROUNDS = 5

// Runs in the page: window.benchBlocks = { text, pics, docx } (blocks for each case).
async function makeBlocks() {
  // A real JPEG frame header, padded to 1 MB after its end marker (readers stop there).
  const c = document.createElement('canvas')
  c.width = 1600
  c.height = 1200
  c.getContext('2d').fillRect(0, 0, 10, 10)
  const jpeg = new Uint8Array(await (await new Promise(r => c.toBlob(r, 'image/jpeg', 0.9))).arrayBuffer())
  const pic = k => {
    const b = new Uint8Array(1 << 20)
    b.set(jpeg)
    b[b.length - 1] = k
    return { i: { w: 1600, h: 1200, b, dw: 480, al: k % 2 ? 'c' : '' } }
  }
  const words = 'lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor'.split(' ')
  const para = k => Array.from({ length: 70 }, (_, j) => words[(k + j * 7) % words.length]).join(' ')
  const text = Array.from({ length: 2000 }, (_, k) => k % 50 ? { t: para(k) } : { t: 'Heading ' + k, z: 14, b: 1 })
  const pics = Array.from({ length: 20 }, (_, k) => pic(k))
  const docx = Array.from({ length: 10000 }, (_, k) => ({ t: para(k).slice(0, 120), ...(k % 100 ? {} : { z: 18, b: 1 }) }))
  for (let k = 0; k < 20; k++) docx.splice(k * 500, 0, pics[k])
  const greekWords = 'η γρήγορη καφέ αλεπού πηδά πάνω από τον τεμπέλη σκύλο ξανά και'.split(' ')
  const greekPara = k => Array.from({ length: 70 }, (_, j) => greekWords[(k + j * 7) % greekWords.length]).join(' ')
  const greek = Array.from({ length: 2000 }, (_, k) => k % 50 ? { t: greekPara(k) } : { t: 'Κεφάλαιο ' + k, z: 14, b: 1 })
  window.benchBlocks = { text, pics, docx, greek, greekPage: greek.slice(0, 8) }
}

// The Greek cases go through the export's own path, host subsetting included.
async function timeGreek(rounds) {
  const B = window.benchBlocks, times = []
  let out
  for (let r = 0; r < rounds; r++) {
    const t = performance.now()
    out = await pdfExport('Bench', B.greek)
    times.push(performance.now() - t)
  }
  const one = await pdfExport('Bench', B.greekPage)
  const pages = new TextDecoder('latin1').decode(out.subarray(0, 1 << 16)).match(/\/Count (\d+)/)[1]
  return { best: Math.min(...times), median: times.sort((a, b) => a - b)[times.length >> 1], bytes: out.length, pages, one: one.length }
}

function time(rounds, which) {
  const B = window.benchBlocks
  const f = { docx: () => docxBuild('Bench', B.docx), text: () => pdfBuild('Bench', B.text), pics: () => pdfBuild('Bench', B.pics) }[which]
  const times = []
  let out
  for (let r = 0; r < rounds; r++) {
    const t = performance.now()
    out = f()
    times.push(performance.now() - t)
  }
  // The page tree is the second object, near the start of the file.
  const pages = which === 'docx' ? 0 : new TextDecoder('latin1').decode(out.subarray(0, 1 << 16)).match(/\/Count (\d+)/)[1]
  return { best: Math.min(...times), median: times.sort((a, b) => a - b)[times.length >> 1], bytes: out.length, pages }
}

await eachEngine(async engine => {
  const page = await engine.open()
  await page.run(makeBlocks)
  console.log(engine.label + ':')
  const cases = [
    ['docx', 'DOCX, 10,000 paragraphs + 20 pictures of 1 MB', 150],
    ['text', 'PDF of text', 300],
    ['pics', 'PDF, 20 pictures of 1 MB', 100],
  ]
  for (const [which, label, target] of cases) {
    const r = await page.run(time, ROUNDS, which)
    console.log(`  ${label.padEnd(48)} best ${r.best.toFixed(1)} ms, median ${r.median.toFixed(1)} ms` +
      ` (target ≤ ${target} ms), ${(r.bytes / 1e6).toFixed(1)} MB${r.pages ? `, ${r.pages} pages` : ''}`)
  }
  if (engine.name === 'chromium') {
    await page.put('font', readFileSync('/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf'))
    await page.put('fontBold', readFileSync('/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf'))
    await page.run(() => { window.__host.answers.font_subset = ({ bold }) => (bold ? window.fontBold : window.font).slice().buffer })
  }
  const g = await page.run(timeGreek, ROUNDS)
  console.log(`  ${'PDF of Greek text, fonts embedded'.padEnd(48)} best ${g.best.toFixed(1)} ms, median ${g.median.toFixed(1)} ms` +
    ` (target ≤ 500 ms), ${(g.bytes / 1e6).toFixed(2)} MB, ${g.pages} pages` + (engine.name === 'chromium' ? ' (whole font, not subset)' : ''))
  console.log(`  ${'one page of Greek'.padEnd(48)} ${(g.one / 1024).toFixed(1)} KB (target < 100 KB)`)
  await page.close()
})
