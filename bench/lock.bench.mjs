// App lock figures, 4 MB database, in the real program (WebKitGTK, under Xvfb)
// and in headless Chromium, side by side:
// - unlock: PBKDF2 at 600 000 iterations, AES-GCM decrypt and parse of the sealed record,
// - sealed write: main-thread time of one sealed save (longest block and the sum of
//   blocks over 8 ms, seen by a zero-delay timer chain running beside it, whose own steps are clamped to 4 ms), and its wall time.
//   The record store underneath is left out (it is measured with the store): here
//   writeStore only keeps the text, so a store's size limit does not end the run.
// Medians of several runs. Prints figures; never fails on time.
import { eachEngine } from './engines.mjs'
import { median } from './figures.mjs'

// Assigned inside the page, never read here.
// eslint-disable-next-line no-unused-vars
/* global db, K: writable, kdf, rnd, IT, b64, sealSave, readSealedRecord, openSealed, writeStore: writable, recordText */

const RUNS = Number(process.env.PLUMO_BENCH_RUNS || 5)

await eachEngine(async engine => {
  const page = await engine.open()
  const size = await page.run(async () => {
    // About 4 MB of notes; K and the lock record set as setup would.
    const para = '<p>' + 'Lorem ipsum dolor sit amet, consectetur adipiscing elit. '.repeat(20) + '</p>'
    db.notes = []
    for (let i = 0; db.notes.length * para.length < 4e6; i++) db.notes.push({ id: 'n' + i, cat: 'c0', title: 'Note ' + i, html: para, ts: i })
    const salt = rnd(16)
    const { key, ver } = await kdf('bench-secret', salt, IT)
    db.lk = { s: b64(salt), it: IT, v: ver, ty: 'pw' }
    K = key
    writeStore = (k, value) => { if (k === 'plumo') window.benchRecord = recordText(value); return Promise.resolve() }
    await sealSave()
    return window.benchRecord.length
  })
  const unlock = [], block = [], busy = [], wall = []
  for (let run = 0; run < RUNS; run++) {
    unlock.push(await page.run(async () => {
      const t0 = performance.now()
      await openSealed(readSealedRecord(window.benchRecord), 'bench-secret')
      return performance.now() - t0
    }))
    const w = await page.run(async () => {
      let last = performance.now(), max = 0, sum = 0, on = true
      const tick = () => {
        const now = performance.now()
        const gap = now - last
        if (gap > 8) { sum += gap; max = Math.max(max, gap) }
        last = now
        if (on) setTimeout(tick, 0)
      }
      setTimeout(tick, 0)
      await new Promise(r => setTimeout(r, 50))
      db.notes[0].ts++
      last = performance.now()
      const t0 = performance.now()
      await sealSave()
      const t1 = performance.now()
      await new Promise(r => setTimeout(r, 20))
      on = false
      return { max, sum, wall: t1 - t0 }
    })
    block.push(w.max)
    busy.push(w.sum)
    wall.push(w.wall)
  }
  const f = x => x.toFixed(0) + ' ms'
  console.log(`${engine.label}, sealed record: ${(size / 1e6).toFixed(1)} M characters`)
  console.log(`  unlock (PBKDF2 600 000 + decrypt + parse): ${f(median(unlock))}  (target ≤ 1000 ms)`)
  console.log(`  sealed write, longest main-thread block: ${f(median(block))}, sum of blocks: ${f(median(busy))}  (target ≤ 30 ms)`)
  console.log(`  sealed write, wall time: ${f(median(wall))}`)
  await page.close()
})
