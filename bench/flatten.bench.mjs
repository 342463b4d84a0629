// Note flattening in headless Chromium and in the real program (WebKitGTK),
// side by side: `md`, the Markdown and plain-text documents of a 10 000-paragraph
// note (target ≤ 150 ms); `md` over 20 MB of note markup whose bulk is pictures
// (target ≤ 300 ms); `blocks` of a note with 20 pictures of 1600 px (target
// ≤ 2 s in WebKitGTK) with the longest main-thread stall meanwhile (target
// ≤ 200 ms). Best of a few rounds for the text figures; every round for blocks.
/* global md, mdDoc, txtDoc, blocks, db */
import { eachEngine } from './engines.mjs'
import { installPhotos, ms, spread, watchStalls } from './figures.mjs'

const ROUNDS = 10

// In the page: the open note's surface filled with 10 000 paragraphs of mixed content.
function tenThousand() {
  const ed = document.getElementById('ed')
  const rows = []
  for (let i = 0; i < 10000; i++) {
    const k = i % 5
    rows.push(k === 0 ? `<h2>Part ${i}</h2>`
      : k === 1 ? `<div>Le <b>renard</b> brun &amp; <i>rapide</i> saute par-dessus le chien paresseux n°${i}.</div>`
        : k === 2 ? `<ul><li>item ${i} &lt;tag&gt;</li></ul>`
          : k === 3 ? `<p style="text-align: center;">Ελληνικά ${i}&nbsp;αβγ <span class="mf" data-tex="x^${i}">x</span></p>`
            : `<div>${'lorem ipsum dolor sit amet '.repeat(4)}<br></div>`)
  }
  ed.innerHTML = rows.join('')
  return ed.innerHTML.length
}

function timeText(rounds) {
  const ed = document.getElementById('ed')
  const best = async f => {
    let b = Infinity
    for (let r = 0; r < rounds; r++) {
      const t = performance.now()
      await f()
      b = Math.min(b, performance.now() - t)
    }
    return b
  }
  return (async () => ({
    md: await best(() => md(ed.innerHTML)),
    mdDoc: await best(() => mdDoc(ed, 'Bench')),
    txtDoc: await best(() => txtDoc(ed, 'Bench')),
  }))()
}

// 20 MB of markup: text paragraphs around 20 pictures of 1 MB data URLs.
function twentyMb(rounds) {
  const ABC = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/'
  let x = 7
  const chunk = Array.from({ length: 4096 }, () => { x = (x * 1103515245 + 12345) >>> 0; return ABC[x >>> 26] }).join('')
  const pic = 'data:image/jpeg;base64,' + chunk.repeat(256)
  const parts = []
  for (let i = 0; i < 20; i++) {
    parts.push(`<h2>Picture ${i}</h2><div>Some <b>text</b> about it &amp; more.</div>`.repeat(20))
    parts.push(`<div><img src="${pic}" alt="a > b" style="width: 300px;" data-al="c"></div>`)
  }
  const html = parts.join('')
  let b = Infinity
  for (let r = 0; r < rounds; r++) {
    const t = performance.now()
    md(html)
    b = Math.min(b, performance.now() - t)
  }
  return { bytes: html.length, ms: b }
}

// 20 distinct 1600 by 1200 JPEG photos (noise, so decoding does real work) in the surface.
async function twentyPictures() {
  const urls = window.benchPhotos(20, 0.85)
  const ed = document.getElementById('ed')
  ed.innerHTML = urls.map((u, i) => `<p>Photo ${i}</p><p><img src="${u}" style="width: 400px;"></p>`).join('')
  await Promise.all([...ed.querySelectorAll('img')].map(i => i.decode()))
  return urls.reduce((n, u) => n + u.length, 0)
}

async function timeBlocks() {
  const ed = document.getElementById('ed')
  window.__stalls.begin()
  const t = performance.now()
  const list = await blocks(ed)
  const took = performance.now() - t
  // The watcher's next step measures the stretch the last piece of work held the thread.
  await new Promise(resolve => setTimeout(resolve, 0))
  return { ms: took, stall: window.__stalls.end(), pictures: list.filter(b => b.i).length, lost: list.lost }
}

await eachEngine(async engine => {
  console.log(engine.label + ':')
  const page = await engine.open()
  await page.run(() => {
    db.notes.push({ id: 'bench', cat: db.cats[0].id, title: 'Bench', html: '', ts: 1, cr: 1 })
    open('bench')
  })
  const size = await page.run(tenThousand)
  const text = await page.run(timeText, ROUNDS)
  console.log(`  10 000 paragraphs (${(size / 1e6).toFixed(1)} MB of markup): md ${ms(text.md, 1)}, ` +
    `Markdown document ${ms(text.mdDoc, 1)}, plain-text document ${ms(text.txtDoc, 1)} (target ≤ 150 ms)`)
  const big = await page.run(twentyMb, ROUNDS)
  console.log(`  md over ${(big.bytes / 1e6).toFixed(1)} MB of markup with pictures: ${ms(big.ms, 1)} (target ≤ 300 ms)`)
  await page.run(installPhotos)
  const bytes = await page.run(twentyPictures)
  await page.run(watchStalls)
  const runs = []
  for (let r = 0; r < 3; r++) runs.push(await page.run(timeBlocks))
  console.log(`  blocks, 20 pictures of 1600 by 1200 (${(bytes / 1e6).toFixed(1)} MB of JPEG): ` +
    `${spread(runs.map(r => r.ms))} (target ≤ 2000 ms in WebKitGTK); longest main-thread stall ` +
    `${spread(runs.map(r => r.stall))} (target ≤ 200 ms); ${runs[0].pictures} rasterised, ${runs[0].lost} lost`)
  await page.close()
})
