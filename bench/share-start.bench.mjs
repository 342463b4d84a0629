// share_start in the real program under Xvfb: 20 calls at once, each replacing
// the share before it, with a call the window's loop answers itself
// (take_open_file) sent right after them. How long that call waits is how long
// the share calls held the loop; medians of several runs, in ms.
// Prints figures; never fails on time.
import { startDesktop } from '../tests/e2e/harness.mjs'
import { median } from './figures.mjs'

const RUNS = Number(process.env.PLUMO_BENCH_RUNS || 5)

const desktop = await startDesktop()
try {
  const app = await desktop.launch([])
  const page = await app.connect()
  await page.waitForBoot()
  const loop = [], all = []
  for (let run = 0; run < RUNS; run++) {
    const [waited, done] = await page.run(async () => {
      const tr = window.__PLUMO__
      const t0 = performance.now()
      const starts = Array.from({ length: 20 }, () => tr.invoke('share_start', { files: [['n.md', [104, 105]]] }))
      // After the page's own turn, so all 20 calls have been posted before it.
      await new Promise(resolve => setTimeout(resolve))
      const sent = performance.now()
      const ping = tr.invoke('take_open_file').then(() => performance.now() - sent)
      const r = await Promise.all([ping, Promise.all(starts).then(() => performance.now() - t0)])
      await tr.invoke('share_stop')
      return r
    })
    loop.push(waited)
    all.push(done)
  }
  const line = (what, xs) => console.log(`${what}: median ${median(xs).toFixed(1)} ms (runs: ${xs.map(x => x.toFixed(1)).join(', ')})`)
  line('20 share_start: a loop-answered call sent after them waits', loop)
  line('20 share_start: all answered after', all)
} finally {
  await desktop.close()
}
