// The bridge's byte channel in the real program under Xvfb: 10 MB and 100 MB
// page -> host and host -> page, medians of several runs, in ms and MB/s.
// - page -> host: the transfer alone (a call whose other argument is refused
//   after the bytes arrived) and backup_write (transfer, write and fsync);
// - host -> page: read_file of a file in the page cache.
// Prints figures; never fails on time.
import { writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { randomBytes } from 'node:crypto'
import { startDesktop } from '../tests/e2e/harness.mjs'
import { median } from './figures.mjs'

const RUNS = Number(process.env.PLUMO_BENCH_RUNS || 5)
const SIZES = [10, 100]

const desktop = await startDesktop()
try {
  const app = await desktop.launch([])
  const page = await app.connect()
  await page.waitForBoot()
  for (const mb of SIZES) {
    const book = join(desktop.home, `bench-${mb}.pdf`)
    writeFileSync(book, randomBytes(mb * 1024 * 1024))
    const up = [], write = [], down = []
    for (let run = 0; run < RUNS; run++) {
      const t = await page.run(async (path, mb) => {
        const bytes = new Uint8Array(mb * 1024 * 1024)
        for (let i = 0; i < bytes.length; i += 4096) bytes[i] = i & 255
        const tr = window.__PLUMO__
        let t0 = performance.now()
        await tr.invoke('backup_write', { data: bytes, name: 7 }).catch(() => null)
        const up = performance.now() - t0
        t0 = performance.now()
        await tr.invoke('backup_write', { name: 'Plumo-bench.plmo', data: bytes })
        const write = performance.now() - t0
        t0 = performance.now()
        const got = await tr.invoke('read_file', { path })
        const down = performance.now() - t0
        if (got.byteLength !== bytes.length) throw new Error('short read')
        return [up, write, down]
      }, book, mb)
      up.push(t[0]); write.push(t[1]); down.push(t[2])
    }
    const line = (what, xs) => {
      const m = median(xs)
      console.log(`${mb} MB ${what}: median ${m.toFixed(0)} ms, ${(mb * 1.048576 / (m / 1000)).toFixed(0)} MB/s (runs: ${xs.map(x => x.toFixed(0)).join(', ')})`)
    }
    line('page -> host (transfer)', up)
    line('page -> host (backup_write with fsync)', write)
    line('host -> page (read_file)', down)
  }
} finally {
  await desktop.close()
}
