// Hostile inputs that used to hold the window, in headless Chromium and in the
// real program (WebKitGTK), side by side: restoring a backup of 100 000 tiny
// notes, loading EPUBs whose container, package or section declares nine levels
// of tenfold entities, and an EPUB whose spine lists one file 100 000 times.
// Prints the longest main-thread block of each (long-task entries where the
// engine has them, and the longest gap of a zero-delay timer chain, which
// WebKitGTK needs: it has no long-task entries). Never fails on time.
import { mkdtempSync, readFileSync, rmSync } from 'node:fs'
import { execFileSync } from 'node:child_process'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { eachEngine } from './engines.mjs'
import { watchStalls } from './figures.mjs'
import { ROOT } from '../tests/page/harness.mjs'
import { makeBackup } from '../tests/page/backup-node.mjs'

/* global restore, loadEpub */

const MAKER = join(ROOT, 'tests/fixtures/epub/make.py')
const tmp = mkdtempSync(join(tmpdir(), 'plumo-hostile-bench-'))
try {
  execFileSync('/usr/bin/python3', [MAKER, 'bombs', tmp, '9'])
  execFileSync('/usr/bin/python3', [MAKER, 'spine', tmp, '100000'])
  const notes = Array.from({ length: 100000 }, (_, i) => ({ id: 'n' + i, cat: 'c0', title: 'Note ' + i, html: '<p>tiny <b>note</b></p>', ts: i + 1 }))
  const files = {
    'notes.plmo': makeBackup({ notes }),
    'bomb-container.epub': readFileSync(join(tmp, 'entity-bomb-container.epub')),
    'bomb-package.epub': readFileSync(join(tmp, 'entity-bomb-package.epub')),
    'bomb-section.epub': readFileSync(join(tmp, 'entity-bomb-section.epub')),
    'spine.epub': readFileSync(join(tmp, 'spine-one-file-100000-times.epub')),
  }
  console.log(`backup of 100 000 notes: ${(files['notes.plmo'].length / 1e6).toFixed(1)} MB; entity bombs: ` +
    `${files['bomb-section.epub'].length} bytes each; repeated spine: ${files['spine.epub'].length} bytes`)

  await eachEngine(async engine => {
    const page = await engine.open()
    const paths = await page.giveFiles(files)
    await page.run(watchStalls)
    await page.run(() => {
      window.__longest = 0
      // WebKitGTK accepts the observer but never reports a long task.
      window.__hasLongTasks = (PerformanceObserver.supportedEntryTypes || []).includes('longtask')
      if (window.__hasLongTasks) {
        new PerformanceObserver(l => { for (const e of l.getEntries()) window.__longest = Math.max(window.__longest, e.duration) })
          .observe({ type: 'longtask' })
      }
    })
    // Runs `job(path)` in the page; its time and the longest block seen meanwhile.
    const measure = async (job, path) => {
      await page.run(() => { window.__longest = 0; window.__stalls.begin() })
      const r = await page.run(job, path)
      await page.sleep(100)
      const [timer, long, has] = await page.run(() => [window.__stalls.end(), window.__longest, window.__hasLongTasks])
      return { ...r, block: has ? `long task ${long.toFixed(0)} ms, timer gap ${timer.toFixed(0)} ms` : `timer gap ${timer.toFixed(0)} ms` }
    }
    const load = async p => {
      const t = performance.now()
      const r = await loadEpub(p).then(b => `${b.n} sections`, e => String(e))
      return { ms: performance.now() - t, r }
    }
    console.log(engine.label + ':')
    const back = await measure(async p => {
      window.ask = () => Promise.resolve(true)
      const t = performance.now()
      await restore(p)
      return { ms: performance.now() - t, r: document.getElementById('toast').textContent }
    }, paths['notes.plmo'])
    console.log(`  restore 100 000 notes: ${back.ms.toFixed(0)} ms (${back.r}); longest block: ${back.block} (target ≤ 200 ms)`)
    for (const name of ['bomb-container.epub', 'bomb-package.epub', 'bomb-section.epub', 'spine.epub']) {
      const r = await measure(load, paths[name])
      console.log(`  load ${name}: ${r.ms.toFixed(0)} ms (${r.r}); longest block: ${r.block} (target ≤ 200 ms)`)
    }
    await page.close()
  })
} finally {
  rmSync(tmp, { recursive: true, force: true })
}
