// Plumo against the architecture's floor (bench/floor_probe.cpp: a GTK window
// holding a WebKitGTK view with a trivial page, engine defaults), in the same
// run under Xvfb, with an empty database and with 1 000 notes:
// - exec to first window mapped;
// - exec to first paint: the first moment the window's top-left corner shows
//   more than one colour on screen, as a user sees it (bench/map-watch.py reads
//   the X server's pixels), be it the page or the host's outline of it;
// - exec to the page on screen (the app's name, or the floor's text, drawn);
// - the blank-window gap between window and first paint;
// - PSS of all processes 2 s after the paint.
// Both programs start plainly (no automation, no inspector), so neither pays for
// being driven. Medians of several runs, and Plumo's ratios to the floor.
// Prints figures; never fails on time.
import { execFileSync } from 'node:child_process'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { startDesktop, sleep, BIN } from '../tests/e2e/harness.mjs'
import { treePssMiB } from './process-memory.mjs'

/* global db, writeDb */

const here = dirname(fileURLToPath(import.meta.url))
const RUNS = Number(process.env.PLUMO_BENCH_RUNS || 7)
const NOTES = 1000
const build = dirname(BIN)
execFileSync('cmake', ['--build', build, '--target', 'floor_probe', '-j2'], { stdio: 'ignore' })
const PROBE = join(build, 'host', 'floor_probe')
const median = xs => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]
const f = x => x.toFixed(0)
// A web process can outlive its program by a moment, writing Mesa's shader cache
// into the bench's home while it is removed.
const QUIET_MESA = ['MESA_SHADER_CACHE_DISABLE=true', 'MESA_GLSL_CACHE_DISABLE=true']

// Notes as people write them: a heading, a few paragraphs, a list.
function seedNotes(count) {
  const words = 'the quick brown fox jumps over a lazy dog while plumo keeps every note close at hand'.split(' ')
  const prose = (n, seed) => Array.from({ length: n }, (_, i) => words[(seed * 7 + i * 3) % words.length]).join(' ')
  const now = Date.now()
  db.notes.length = 0
  for (let i = 0; i < count; i++) {
    db.notes.push({ id: 'n' + i, cat: 'c' + (i % 4), title: 'Note ' + i + ' ' + words[i % words.length],
      html: `<h2>Part ${i}</h2><p>${prose(60, i)}</p><p>${prose(40, i + 1)}</p><ul><li>${prose(8, i + 3)}</li></ul>`,
      ts: now - i * 60000, cr: now - i * 60000 })
  }
  return writeDb().then(() => JSON.stringify(db).length)
}

const desktop = await startDesktop()
try {
  const watch = await desktop.helper('/usr/bin/python3', [join(here, 'map-watch.py')])
  const seen = (name, event, after) =>
    watch.next(v => v && v.name === name && v.event === event && v.t >= after, 30000).then(v => v.t - after)

  async function measure(cmd, name, end) {
    const t0 = Date.now()
    const p = await desktop.helper('/usr/bin/env', [...QUIET_MESA, cmd], { ready: false })
    const [win, paint, page] = await Promise.all(['mapped', 'painted', 'content'].map(e => seen(name, e, t0)))
    await sleep(2000)
    const pss = treePssMiB(p.proc.pid)
    await end(p)
    return { win, paint, page, pss }
  }
  const floor = () => measure(PROBE, 'Floor', p => p.stop())
  const plumo = () => measure(BIN, 'Plumo', async p => {
    await desktop.clickTray('Quit')
    await p.exited
  })

  const show = (who, g) => {
    const line = (what, xs, unit) => console.log(`  ${who} ${what}: median ${f(median(xs))} ${unit} (runs: ${xs.map(f).join(', ')})`)
    line('start to first window', g.map(r => r.win), 'ms')
    line('start to first paint', g.map(r => r.paint), 'ms')
    line('start to the page on screen', g.map(r => r.page), 'ms')
    line('blank window (paint - window)', g.map(r => r.paint - r.win), 'ms')
    line('PSS, all processes', g.map(r => r.pss), 'MiB')
  }
  const ratios = (fl, pl) => {
    const ratio = k => (median(pl.map(r => r[k])) / median(fl.map(r => r[k]))).toFixed(2)
    console.log(`  plumo / floor: first window ${ratio('win')}x, first paint ${ratio('paint')}x, page ${ratio('page')}x, ` +
      `PSS +${f(median(pl.map(r => r.pss)) - median(fl.map(r => r.pss)))} MiB`)
  }

  for (const notes of [0, NOTES]) {
    let size = 0
    if (notes) {
      // The notes go in through the page, which stores them as the program does.
      const app = await desktop.launch([])
      const page = await app.connect()
      await page.waitForBoot()
      size = await page.run(seedNotes, notes)
      await desktop.clickTray('Quit')
      await app.exited
    }
    const figures = { floor: [], plumo: [] }
    for (let run = 0; run < RUNS; run++) {
      figures.floor.push(await floor())
      figures.plumo.push(await plumo())
    }
    console.log(notes ? `database of ${notes} notes (${(size / 1e6).toFixed(1)} MB):` : 'empty database:')
    show('floor', figures.floor)
    show('plumo', figures.plumo)
    ratios(figures.floor, figures.plumo)
  }
} finally {
  await desktop.close()
}
