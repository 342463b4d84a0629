// The record store in the real program (WebKitGTK, plumo://app) under Xvfb and
// in headless Chromium (the page tests' harness), side by side:
// - start-up to the first render (the page's scripts have run and drawn the
//   shell), with an empty database and with a 20 MB one (40 pictures),
// - one save of the 20 MB database until stored, after a change to a small
//   note and after a change to a note holding 10 MB of pictures,
// - the longest main-thread stall while those saves run (a 1 ms timer's gaps).
// The first saves come right after start, before the notes were prepared.
// Medians of several runs, with their spread. Prints figures; never fails on time.
import { startDesktop } from '../tests/e2e/harness.mjs'
import { setup } from '../tests/page/harness.mjs'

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

const spread = xs => `median ${f(median(xs))} ms (runs: ${xs.map(f).join(', ')})`

// The real program: every start is a new process on the same data folder.
async function webkit() {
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
      const run = (fn, arg) => s.page.run(fn, arg)
      small.push(await saves(run, 'small'))
      big.push(await saves(run, 'big'))
      await quit(desktop, s.app)
    }
    return { size, empty, full, small, big }
  } finally {
    await desktop.close()
  }
}

// Headless Chromium: every start is a reload of the page on the same records.
async function chromium() {
  const h = await setup()
  try {
    const page = await h.open({})
    const booted = async () => {
      await page.reload()
      await page.evaluate(() => window.__PLUMO_BOOT__)
      return page.evaluate(() => performance.getEntriesByName('plumo-booted')[0].startTime)
    }
    const empty = [], full = [], small = [], big = []
    for (let run = 0; run < RUNS; run++) empty.push(await booted())
    const size = await page.evaluate(fill)
    const run = (fn, arg) => page.evaluate(fn, arg)
    for (let k = 0; k < RUNS; k++) {
      full.push(await booted())
      small.push(await saves(run, 'small'))
      big.push(await saves(run, 'big'))
    }
    return { size, empty, full, small, big }
  } finally {
    await h.close()
  }
}

const engines = process.env.PLUMO_BENCH_ENGINES ? process.env.PLUMO_BENCH_ENGINES.split(',') : ['chromium', 'webkit']
for (const engine of engines) {
  const r = engine === 'webkit' ? await webkit() : await chromium()
  console.log(`${engine === 'webkit' ? 'real program (WebKitGTK)' : 'headless Chromium'}, ${(r.size / 1e6).toFixed(1)} MB database:`)
  console.log(`  start-up to first render, empty database: ${spread(r.empty)}`)
  console.log(`  start-up to first render, ${(r.size / 1e6).toFixed(1)} MB database: ${spread(r.full)}`)
  for (const [name, rows] of [['a small note', r.small], ['a 10 MB note', r.big]]) {
    console.log(`  save after a change to ${name}, until stored: ${spread(rows.map(x => x.save))}`)
    console.log(`    longest main-thread stall meanwhile: ${spread(rows.map(x => x.stall))}`)
  }
}
