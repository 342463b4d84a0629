// Start-up and byte-transfer figures of the real program under Xvfb:
// - time from exec to the page's first contentful paint,
// - memory after start: the sum of PSS (/proc/<pid>/smaps_rollup) over plumo
//   and every process below it (the WebKit web, network and GPU processes),
// - 10 MB page -> host (backup_write, the save_file path) and host -> page (read_file).
// Medians of several runs. Prints figures; never fails on time.
import { writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { randomBytes } from 'node:crypto'
import { startDesktop, sleep } from '../tests/e2e/harness.mjs'
import { processTree, treePssMiB } from './process-memory.mjs'

const RUNS = Number(process.env.PLUMO_BENCH_RUNS || 5)
const median = xs => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]

const desktop = await startDesktop()
try {
  const starts = [], memory = [], up = [], down = []
  const book = join(desktop.home, 'bench.pdf')
  writeFileSync(book, randomBytes(10 * 1024 * 1024))
  for (let run = 0; run < RUNS; run++) {
    const t0 = Date.now()
    const app = await desktop.launch([])
    const page = await app.connect()
    await page.waitForBoot()
    const painted = await page.run(async () => {
      for (let i = 0; i < 100; i++) {
        const p = performance.getEntriesByType('paint').find(e => e.name === 'first-contentful-paint')
        if (p) return performance.timeOrigin + p.startTime
        await new Promise(r => setTimeout(r, 50))
      }
      return null
    })
    if (painted) starts.push(painted - t0)
    await sleep(1500)
    const pids = processTree(app.proc.pid)
    memory.push(treePssMiB(app.proc.pid))

    const times = await page.run(async path => {
      const bytes = new Uint8Array(10 * 1024 * 1024)
      for (let i = 0; i < bytes.length; i++) bytes[i] = i & 255
      let t = performance.now()
      await window.__PLUMO__.invoke('backup_write', { name: 'Plumo-bench.plmo', data: bytes })
      const upMs = performance.now() - t
      t = performance.now()
      const got = await window.__PLUMO__.invoke('read_file', { path })
      return [upMs, performance.now() - t, got.byteLength]
    }, book)
    up.push(times[0])
    down.push(times[1])
    await desktop.clickTray('Quit')
    await app.exited
    if (run === 0) console.log(`processes: ${pids.length} (plumo and its WebKit children)`)
  }
  const f = x => x.toFixed(0)
  console.log(`start-up to first paint: median ${starts.length ? f(median(starts)) : 'n/a'} ms (runs: ${starts.map(f).join(', ')})`)
  console.log(`memory after start (PSS, all processes): median ${f(median(memory))} MiB (runs: ${memory.map(k => f(k)).join(', ')})`)
  console.log(`10 MB page -> host (backup_write): median ${f(median(up))} ms (runs: ${up.map(f).join(', ')})`)
  console.log(`10 MB host -> page (read_file): median ${f(median(down))} ms (runs: ${down.map(f).join(', ')})`)
} finally {
  await desktop.close()
}
