// Plumo against the architecture's floor (bench/floor_probe.cpp: a GTK window
// holding a WebKitGTK view with a trivial page), in the same run under Xvfb:
// exec to first window mapped, exec to first contentful paint, the blank-window
// gap between them, and PSS of all processes 2 s after the paint; medians of
// several runs, and Plumo's ratios to the floor. Prints figures; never fails.
import { execFileSync } from 'node:child_process'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { startDesktop, sleep, BIN } from '../tests/e2e/harness.mjs'
import { treePssMiB } from './process-memory.mjs'

const here = dirname(fileURLToPath(import.meta.url))
const RUNS = Number(process.env.PLUMO_BENCH_RUNS || 7)
const build = dirname(BIN)
execFileSync('cmake', ['--build', build, '--target', 'floor_probe', '-j2'], { stdio: 'ignore' })
const PROBE = join(build, 'host', 'floor_probe')
const median = xs => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]

const desktop = await startDesktop()
try {
  const watch = await desktop.helper('/usr/bin/python3', [join(here, 'map-watch.py')])
  const mapped = (name, after) => watch.next(v => v && v.name === name && v.t >= after, 30000).then(v => v.t)
  const figures = { floor: { win: [], paint: [], pss: [] }, plumo: { win: [], paint: [], pss: [] } }

  for (let run = 0; run < RUNS; run++) {
    // The floor.
    let t0 = Date.now()
    const probe = await desktop.helper(PROBE, [], { ready: false })
    const probeWin = mapped('Floor', t0)
    const paint = await probe.next(v => typeof v === 'string' && v.startsWith('paint '), 30000)
    figures.floor.win.push(await probeWin - t0)
    figures.floor.paint.push(Number(paint.slice(6)) - t0)
    await sleep(2000)
    figures.floor.pss.push(treePssMiB(probe.proc.pid))
    await probe.stop()

    // Plumo, with its empty database.
    t0 = Date.now()
    const app = await desktop.launch([])
    const appWin = mapped('Plumo', t0)
    const page = await app.connect()
    await page.waitForBoot()
    const painted = await page.run(async () => {
      for (let i = 0; i < 200; i++) {
        const p = performance.getEntriesByType('paint').find(e => e.name === 'first-contentful-paint')
        if (p) return performance.timeOrigin + p.startTime
        await new Promise(r => setTimeout(r, 20))
      }
      return null
    })
    figures.plumo.win.push(await appWin - t0)
    figures.plumo.paint.push(painted - t0)
    await sleep(2000)
    figures.plumo.pss.push(treePssMiB(app.proc.pid))
    await desktop.clickTray('Quit')
    await app.exited
  }

  const f = x => x.toFixed(0)
  const show = (who, what, xs, unit) => console.log(`${who} ${what}: median ${f(median(xs))} ${unit} (runs: ${xs.map(f).join(', ')})`)
  for (const who of ['floor', 'plumo']) {
    const g = figures[who]
    show(who, 'start to first window', g.win, 'ms')
    show(who, 'start to first paint', g.paint, 'ms')
    show(who, 'blank window (paint - window)', g.paint.map((p, i) => p - g.win[i]), 'ms')
    show(who, 'PSS, all processes', g.pss, 'MiB')
  }
  const ratio = k => (median(figures.plumo[k]) / median(figures.floor[k])).toFixed(2)
  console.log(`plumo / floor: first window ${ratio('win')}x, first paint ${ratio('paint')}x, ` +
    `PSS +${f(median(figures.plumo.pss) - median(figures.floor.pss))} MiB`)
} finally {
  await desktop.close()
}
