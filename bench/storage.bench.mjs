// The record store in the real program (WebKitGTK, plumo://app) under Xvfb and
// in headless Chromium (the page tests' harness), side by side:
// - start-up to the first render (the page's scripts have run and drawn the
//   shell), with an empty database and with a 20 MB one (40 pictures),
// - one save of the 20 MB database until stored, after a change to a small
//   note and after a change to a note holding 10 MB of pictures,
// - the longest main-thread stall while those saves run (a 1 ms timer's gaps).
// The first saves come right after start, before the notes were prepared. In the
// real program every start is a new process (after Quit) on the same data
// folder; in Chromium a reload of the page on the same records.
// Medians of several runs, with their spread. Prints figures; never fails on time.
import { eachEngine } from './engines.mjs'
import { spread } from './figures.mjs'

/* global db, writeDb */

const RUNS = Number(process.env.PLUMO_BENCH_RUNS || 3)

function fill() {
  const abc = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/'
  let x = 1
  const chars = new Array(500000)
  for (let i = 0; i < chars.length; i++) { x = (x * 1103515245 + 12345) >>> 0; chars[i] = abc[x >>> 26] }
  const pic = chars.join('')
  db.notes.length = 0
  // One note of 20 pictures, twenty of one each, and a small note to type in.
  db.notes.push({ id: 'big', cat: 'c0', title: 'big', html: Array.from({ length: 20 }, (_, i) => `<p><img src="data:image/jpeg;base64,${pic}${i}"></p>`).join(''), ts: 1, cr: 1 })
  for (let i = 0; i < 20; i++) db.notes.push({ id: 'n' + i, cat: 'c0', title: 't' + i, html: `<p><img src="data:image/jpeg;base64,${pic}-${i}"></p>`, ts: i, cr: i })
  db.notes.push({ id: 'small', cat: 'c0', title: 'small', html: '<p>x</p>', ts: 50, cr: 50 })
  return writeDb().then(() => JSON.stringify(db).length)
}

async function saves(run, which) {
  return run(async which => {
    const note = db.notes.find(n => n.id === which)
    let last = performance.now(), worst = 0, on = true
    const tick = () => { const n = performance.now(); worst = Math.max(worst, n - last); last = n; if (on) setTimeout(tick, 1) }
    setTimeout(tick, 1)
    await new Promise(r => setTimeout(r, 100))
    worst = 0
    const times = []
    for (let k = 0; k < 5; k++) {
      note.html += '<p>' + k + '</p>'
      const t = performance.now()
      await writeDb()
      times.push(performance.now() - t)
    }
    on = false
    times.sort((a, b) => a - b)
    return { save: times[2], stall: worst }
  }, which)
}

await eachEngine(async engine => {
  const page = await engine.open()
  const empty = [], full = [], small = [], big = []
  await page.run(() => { db.notes.length = 0; return writeDb() })
  for (let run = 0; run < RUNS; run++) empty.push(await page.restart())
  const size = await page.run(fill)
  for (let run = 0; run < RUNS; run++) {
    full.push(await page.restart())
    small.push(await saves(page.run, 'small'))
    big.push(await saves(page.run, 'big'))
  }
  await page.close()
  console.log(`${engine.label}, ${(size / 1e6).toFixed(1)} MB database:`)
  console.log(`  start-up to first render, empty database: ${spread(empty)}`)
  console.log(`  start-up to first render, ${(size / 1e6).toFixed(1)} MB database: ${spread(full)}`)
  for (const [name, rows] of [['a small note', small], ['a 10 MB note', big]]) {
    console.log(`  save after a change to ${name}, until stored: ${spread(rows.map(x => x.save))}`)
    console.log(`    longest main-thread stall meanwhile: ${spread(rows.map(x => x.stall))}`)
  }
})
