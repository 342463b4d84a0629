// Main-thread time of one keystroke in a note, and of one keystroke in the
// notes search, with databases of 1, 4 and 20 MB whose bulk is pictures stored
// as data URLs (as pasted pictures are); the longest main-thread stall while
// typing for 10 s with saves running; the time of one whole-record save. In
// headless Chromium and in the real program (WebKitGTK), side by side.
//
// Method: a window capture-phase keydown listener notes performance.now(); a
// window bubble-phase input listener, added after the page's, notes it again.
// Their difference is the synchronous work of that key: key handlers, the
// editing itself, and every input handler (touch, save, list). Rendering and the
// coalesced database write, which run later in their own tasks, are not in it;
// the write is timed on its own below.
// In Chromium the keydown listener is added before the page's scripts run, so it
// comes first. The real program has no hook before them: it is added once the
// page has booted, so the page's own window capture-phase key listeners (reader,
// shelf, settings and lock keys, which return at once while typing in a note)
// run before it and are left out. Keys there are WebDriver key actions, real
// GDK key events through the web view, and its clock has 1 ms steps.
/* global writeStore, writeDb, readStore */
import { eachEngine } from './engines.mjs'
import { stats, ms, watchStalls } from './figures.mjs'

const MB = 1024 * 1024

// Runs in the page: stores a database of `notes` notes of text plus pictures
// spread over them until the record is `size` bytes; resolves with its length.
function seedDb(size, notes) {
  const KB = 1024
  const ABC = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/'
  // Random base64 stands in for a JPEG's payload: same size, same serialisation cost.
  const picture = (bytes, seed) => {
    let s = ''
    let x = seed * 2654435761 >>> 0
    const chunk = []
    for (let i = 0; i < 4096; i++) { x = (x * 1103515245 + 12345) >>> 0; chunk.push(ABC[x >>> 26]) }
    const block = chunk.join('')
    while (s.length < bytes) s += block
    return 'data:image/jpeg;base64,' + s.slice(0, bytes)
  }
  const WORDS = 'the quick brown fox jumps over a lazy dog while plumo keeps every note close at hand'.split(' ')
  const prose = (n, seed) => Array.from({ length: n }, (_, i) => WORDS[(i * 7 + seed) % WORDS.length]).join(' ')
  const now = Date.parse('2024-03-05T09:00:00Z')
  const db = {
    lang: 'en', theme: 'light', tour: 1,
    cats: [{ id: 'c0', name: 'Prompts' }, { id: 'c1', name: 'App ideas' }],
    notes: [], todos: [],
  }
  for (let i = 0; i < notes; i++) {
    db.notes.push({ id: 'n' + i, cat: 'c' + (i % 2), title: 'Note ' + i + ' ' + WORDS[i % WORDS.length],
      html: `<h2>Part ${i}</h2><p>${prose(40, i)}</p><ul><li>${prose(8, i + 3)}</li></ul>`, ts: now - i * 60000, cr: now - i * 60000 })
  }
  let have = JSON.stringify(db).length
  const pic = Math.min(300 * KB, Math.max(10 * KB, Math.floor((size - have) / Math.max(1, Math.min(notes, 40)))))
  for (let i = 0; have < size; i = (i + 1) % notes) {
    const add = `<p><img src="${picture(Math.min(pic, size - have), i + 1)}"></p>`
    db.notes[i].html += add
    have += add.length
  }
  const text = JSON.stringify(db)
  return writeStore('plumo', text).then(() => text.length)
}

// Runs in the page at every load: the keystroke clock.
function keyClock() {
  window.__keys = []
  let t0 = 0
  window.addEventListener('keydown', () => { t0 = performance.now() }, true)
  window.__inputClock = () => window.addEventListener('input', () => { window.__keys.push(performance.now() - t0) })
  // After the page's own input listeners, wherever this runs.
  if (window.__PLUMO_BOOT__) window.__PLUMO_BOOT__.then(window.__inputClock)
  else addEventListener('DOMContentLoaded', () => window.__PLUMO_BOOT__.then(window.__inputClock))
}

const openWith = (engine, size, notes) => engine.open({ seed: seedDb, args: [size, notes], init: keyClock })

async function typing(engine, size) {
  const page = await openWith(engine, size, 40)
  await page.click('[data-n="n0"]')
  await page.run(() => {
    const ed = document.getElementById('ed')
    ed.focus()
    const r = document.createRange()
    r.selectNodeContents(ed.querySelector('p'))
    r.collapse(false)
    getSelection().removeAllRanges()
    getSelection().addRange(r)
  })
  await page.type('x'.repeat(10))
  await page.run(() => { window.__keys = [] })
  const WORDS = 'the quick brown fox jumps over a lazy dog while plumo keeps every note close at hand'
  await page.type((WORDS + ' ').repeat(4).slice(0, 300).padEnd(300, 'x'))
  const keys = await page.run(() => window.__keys)
  const write = await page.run(async () => {
    const times = []
    for (let i = 0; i < 5; i++) { const t = performance.now(); await writeDb(); times.push(performance.now() - t) }
    return { times, bytes: readStore('plumo').length }
  })
  await page.close()
  const s = stats(keys)
  console.log(`  note typing, ${(write.bytes / MB).toFixed(2)} MB database: ${s.n} keystrokes, ` +
    `p50 ${ms(s.p50)}, p95 ${ms(s.p95)}, max ${ms(s.max)}` + (size === 20 * MB ? ' (target p95 ≤ 8 ms)' : ''))
  console.log(`    one whole-record save until stored (coalesced, outside the keystroke): p50 ${ms(stats(write.times).p50)}`)
}

async function searching(engine, size) {
  const page = await openWith(engine, size, 1000)
  // The page derives the notes' texts in slices shortly after loading; a user's
  // first search comes later than that.
  await page.sleep(1500)
  await page.click('#q')
  await page.type('f')
  const first = await page.run(() => window.__keys[0])
  await page.press('Backspace')
  await page.run(() => { window.__keys = [] })
  for (let i = 0; i < 5; i++) {
    await page.type('fox ju')
    for (let k = 0; k < 6; k++) await page.press('Backspace')
  }
  const keys = await page.run(() => window.__keys)
  const shown = await page.run(() => document.querySelectorAll('#items .it').length)
  await page.close()
  const s = stats(keys)
  console.log(`  notes search, 1000 notes, ${(page.seeded / MB).toFixed(2)} MB: first keystroke ${ms(first)}; ` +
    `then ${s.n} keystrokes p50 ${ms(s.p50)}, p95 ${ms(s.p95)}, max ${ms(s.max)} (${shown} listed at the end)` +
    (size === 20 * MB ? ' (target ≤ 16 ms)' : ''))
}

// Types for `seconds` while a zero-delay timer notes every gap in the page's
// main thread: the longest gap is the worst hitch a typist feels, saves included.
async function stalls(engine, size, seconds) {
  const page = await openWith(engine, size, 40)
  await page.click('[data-n="n0"]')
  await page.run(() => document.getElementById('ed').focus())
  await page.press('Control+End')
  await page.run(watchStalls)
  await page.run(() => {
    // The saves' own main-thread work: serialising the record and handing it to the store.
    window.__save = 0
    for (const name of ['dbParts', 'storeRecord']) {
      const f = window[name]
      window[name] = (...a) => {
        const t = performance.now()
        try { return f(...a) } finally { window.__save = Math.max(window.__save, performance.now() - t) }
      }
    }
    window.__stalls.begin()
  })
  const end = Date.now() + seconds * 1000
  let typed = 0
  while (Date.now() < end) {
    await page.type('typing along ', { delay: 20 })
    typed += 13
  }
  const [gap, save] = await page.run(() => [window.__stalls.end(), window.__save])
  await page.close()
  console.log(`  typing for ${seconds} s in a ${(size / MB).toFixed(0)} MB database (${typed} keys, saves included): ` +
    `longest main-thread stall ${ms(gap)}; longest single save's main-thread work ${ms(save)} (target ≤ 50 ms)`)
}

await eachEngine(async engine => {
  console.log(engine.label + ':')
  for (const size of [1 * MB, 4 * MB, 20 * MB]) await typing(engine, size)
  await searching(engine, 4 * MB)
  await searching(engine, 20 * MB)
  await stalls(engine, 4 * MB, 10)
  await stalls(engine, 20 * MB, 10)
})
