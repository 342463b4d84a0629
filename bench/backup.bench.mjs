// Backup and restore of a 20 MB database (pictures as data URLs), plain and
// encrypted, in the real program (WebKitGTK) and in headless Chromium, side by side:
// - backup: mkBackup (JSON, gzip, and for the encrypted one PBKDF2 600 000 and AES-GCM)
//   plus backup_write (the real host writing to disk; in Chromium the scripted
//   host keeping the bytes in memory),
// - restore: restore(path) from that file through read_file, up to the merged
//   database handed to the record store (the store itself only keeps the text here,
//   so its size limit does not end the run): merged into the same data (every note
//   known, nothing to clean) and into an empty database (every note cleaned).
// Medians of several runs. Prints figures; never fails on time.
import { eachEngine } from './engines.mjs'
import { median } from './figures.mjs'

/* global db, mkBackup, backupName, restore, hostCall */

const RUNS = Number(process.env.PLUMO_BENCH_RUNS || 3)
const PASS = 'bench passphrase'

await eachEngine(async engine => {
  const page = await engine.open()
  const size = await page.run(() => {
    // Pictures do not compress: random bytes as JPEG data URLs, with some text around them.
    const pic = () => {
      const b = crypto.getRandomValues(new Uint8Array(60000))
      let s = ''
      for (let i = 0; i < b.length; i += 8192) s += String.fromCharCode.apply(null, b.subarray(i, i + 8192))
      return 'data:image/jpeg;base64,' + btoa(s)
    }
    const text = '<p>' + 'Some words about the picture below, written by hand. '.repeat(30) + '</p>'
    db.notes = []
    let n = 0
    for (let i = 0; n < 20e6; i++) {
      const html = text + `<p><img src="${pic()}"></p>`
      n += html.length
      db.notes.push({ id: 'n' + i, cat: 'c0', title: 'Picture ' + i, html, ts: i })
    }
    window.writeStore = () => Promise.resolve()
    return JSON.stringify(db).length
  })
  console.log(`${engine.label}, database: ${(size / 1e6).toFixed(1)} M characters`)
  for (const pass of [null, PASS]) {
    const make = [], back = [], fresh = []
    let bytes = 0
    for (let run = 0; run < RUNS; run++) {
      const r = await page.run(async p => {
        const t0 = performance.now()
        const data = await mkBackup(p)
        const path = await hostCall('backup_write', { name: backupName(Date.now() - 60000 * (1 + Math.random() * 1e5 | 0)), data })
        return { ms: performance.now() - t0, path, bytes: data.length }
      }, pass)
      make.push(r.ms)
      bytes = r.bytes
      const timeRestore = (path, p, empty) => page.run(async (path, p, empty) => {
        const keep = db.notes
        if (empty) db.notes = []
        const t0 = performance.now()
        const done = restore(path)
        if (p) {
          for (let i = 0; i < 100 && !document.querySelector('dialog.sec[open] input'); i++) await new Promise(r => setTimeout(r, 5))
          document.querySelector('dialog.sec[open] input').value = p
          document.querySelector('dialog.sec[open] button[value=ok]').click()
        }
        await done
        const ms = performance.now() - t0
        db.notes = keep
        if (!/✓/.test(document.getElementById('toast').textContent)) throw new Error(document.getElementById('toast').textContent)
        return ms
      }, path, p, empty)
      back.push(await timeRestore(r.path, pass, false))
      fresh.push(await timeRestore(r.path, pass, true))
      await page.sleep(200)
    }
    const f = x => x.toFixed(0) + ' ms'
    const kind = pass ? 'encrypted' : 'plain'
    console.log(`  ${kind}: file ${(bytes / 1e6).toFixed(1)} MB; backup ${f(median(make))}, restore ${f(median(back))}, ` +
      `restore into an empty database ${f(median(fresh))}  (target ≤ 2000 ms each)`)
  }
  await page.close()
})
