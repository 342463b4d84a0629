// The record store in the real program (WebKitGTK, plumo://app) under Xvfb:
// - start-up to the first render (the page's scripts have run and drawn the
//   shell), with an empty database and with a 20 MB one (40 pictures),
// - one save of the 20 MB database until stored, after a change to a small
//   note and after a change to a note holding 10 MB of pictures,
// - the longest main-thread stall while those saves run (a 1 ms timer's gaps).
// Medians of several runs. Prints figures; never fails on time.
import { startDesktop } from '../tests/e2e/harness.mjs'

/* global db, writeDb */

const RUNS = Number(process.env.PLUMO_BENCH_RUNS || 3)
const median = xs => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]
const f = x => x.toFixed(0)

async function start(desktop) {
  const t0 = Date.now()
  const app = await desktop.launch([])
  const page = await app.connect()
  await page.waitForBoot()
  const booted = await page.run(() => performance.timeOrigin + performance.getEntriesByName('plumo-booted')[0].startTime)
  return { app, page, booted: booted - t0 }
}

async function quit(desktop, app) {
  await desktop.clickTray('Quit')
  await app.exited
}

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

async function saves(page, which) {
  return page.run(async which => {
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

const desktop = await startDesktop()
try {
  const empty = [], full = [], small = [], big = []
  for (let run = 0; run < RUNS; run++) {
    const s = await start(desktop)
    empty.push(s.booted)
    await s.page.run(() => { db.notes.length = 0; return writeDb() })
    await quit(desktop, s.app)
  }
  const filling = await start(desktop)
  const size = await filling.page.run(fill)
  await quit(desktop, filling.app)
  for (let run = 0; run < RUNS; run++) {
    const s = await start(desktop)
    full.push(s.booted)
    small.push(await saves(s.page, 'small'))
    big.push(await saves(s.page, 'big'))
    await quit(desktop, s.app)
  }
  console.log(`start-up to first render, empty database: median ${f(median(empty))} ms (runs: ${empty.map(f).join(', ')})`)
  console.log(`start-up to first render, ${(size / 1e6).toFixed(1)} MB database: median ${f(median(full))} ms (runs: ${full.map(f).join(', ')})`)
  for (const [name, rows] of [['a small note', small], ['a 10 MB note', big]]) {
    console.log(`save after a change to ${name}, until stored: median ${f(median(rows.map(r => r.save)))} ms; ` +
      `longest main-thread stall meanwhile: median ${f(median(rows.map(r => r.stall)))} ms`)
  }
} finally {
  await desktop.close()
}
