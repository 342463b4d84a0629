// Main-thread time of one keystroke in a note, and of one keystroke in the
// notes search, with databases of 1, 4 and 20 MB whose bulk is pictures stored
// as data URLs (as pasted pictures are); the longest main-thread stall while
// typing for 10 s with saves running; the time of one whole-record save.
//
// Method: a window capture-phase keydown listener, added before the page's
// scripts run, notes performance.now(); a window bubble-phase input listener,
// added after them, notes it again. Their difference is the synchronous work of
// that key: key handlers, the editing itself, and every input handler (touch,
// save, list). Rendering and the coalesced database write, which run later in
// their own tasks, are not in it; the write is timed on its own below.
import { setup } from '../tests/page/harness.mjs'

const KB = 1024
const MB = KB * KB

function picture(bytes, seed) {
  // Random base64 stands in for a JPEG's payload: same size, same serialisation cost.
  let s = ''
  let x = seed * 2654435761 >>> 0
  const abc = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/'
  const chunk = []
  for (let i = 0; i < 4096; i++) { x = (x * 1103515245 + 12345) >>> 0; chunk.push(abc[x >>> 26]) }
  const block = chunk.join('')
  while (s.length < bytes) s += block
  return 'data:image/jpeg;base64,' + s.slice(0, bytes)
}

const WORDS = 'the quick brown fox jumps over a lazy dog while plumo keeps every note close at hand'.split(' ')
function prose(n, seed) {
  const out = []
  for (let i = 0; i < n; i++) out.push(WORDS[(i * 7 + seed) % WORDS.length])
  return out.join(' ')
}

// `notes` notes of text, plus pictures spread over them until the record is `size` bytes.
function makeDb(size, notes) {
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
  return db
}

function stats(xs) {
  const s = [...xs].sort((a, b) => a - b)
  const at = p => s[Math.min(s.length - 1, Math.floor(p * s.length))]
  return { n: s.length, p50: at(0.5), p95: at(0.95), max: s[s.length - 1] }
}
const ms = v => v.toFixed(2) + ' ms'

// localStorage holds no more than about 5 M characters, so the record goes
// straight into the record store and the page starts again on it.
async function openWith(h, db) {
  const page = await h.open({})
  await page.evaluate(text => window.writeStore('plumo', text), JSON.stringify(db))
  await page.reload()
  await page.evaluate(() => {
    window.__keys = []
    let t0 = 0
    window.addEventListener('keydown', () => { t0 = performance.now() }, true)
    window.addEventListener('input', () => { window.__keys.push(performance.now() - t0) })
  })
  return page
}

async function typing(h, size) {
  const db = makeDb(size, 40)
  const page = await openWith(h, db)
  await page.click('[data-n="n0"]')
  await page.evaluate(() => {
    const ed = document.getElementById('ed')
    ed.focus()
    const r = document.createRange()
    r.selectNodeContents(ed.querySelector('p'))
    r.collapse(false)
    getSelection().removeAllRanges()
    getSelection().addRange(r)
  })
  await page.keyboard.type('x'.repeat(10))
  await page.evaluate(() => { window.__keys = [] })
  const text = prose(60, 1).slice(0, 300).padEnd(300, 'x')
  await page.keyboard.type(text)
  const keys = await page.evaluate(() => window.__keys)
  const write = await page.evaluate(async () => {
    const times = []
    for (let i = 0; i < 5; i++) { const t = performance.now(); await window.writeDb(); times.push(performance.now() - t) }
    return { times, bytes: window.readStore('plumo').length }
  })
  await page.context().close()
  const s = stats(keys)
  console.log(`note typing, ${(write.bytes / MB).toFixed(2)} MB database: ${s.n} keystrokes, ` +
    `p50 ${ms(s.p50)}, p95 ${ms(s.p95)}, max ${ms(s.max)}`)
  console.log(`  one whole-record save until stored (coalesced, outside the keystroke): p50 ${ms(stats(write.times).p50)}`)
}

async function searching(h, size) {
  const db = makeDb(size, 1000)
  const page = await openWith(h, db)
  // The page derives the notes' texts in slices shortly after loading; a user's
  // first search comes later than that.
  await page.waitForTimeout(1500)
  await page.click('#q')
  await page.keyboard.type('f')
  const first = await page.evaluate(() => window.__keys[0])
  await page.keyboard.press('Backspace')
  await page.evaluate(() => { window.__keys = [] })
  for (let i = 0; i < 5; i++) {
    await page.keyboard.type('fox ju')
    for (let k = 0; k < 6; k++) await page.keyboard.press('Backspace')
  }
  const keys = await page.evaluate(() => window.__keys)
  const shown = await page.evaluate(() => document.querySelectorAll('#items .it').length)
  await page.context().close()
  const s = stats(keys)
  console.log(`notes search, 1000 notes, ${(JSON.stringify(db).length / MB).toFixed(2)} MB: first keystroke ${ms(first)}; ` +
    `then ${s.n} keystrokes p50 ${ms(s.p50)}, p95 ${ms(s.p95)}, max ${ms(s.max)} (${shown} listed at the end)`)
}

// Types for `seconds` while a zero-delay timer notes every gap in the page's
// main thread: the longest gap is the worst hitch a typist feels, saves included.
async function stalls(h, size, seconds) {
  const db = makeDb(size, 40)
  const page = await openWith(h, db)
  await page.click('[data-n="n0"]')
  await page.focus('#ed')
  await page.keyboard.press('Control+End')
  await page.evaluate(() => {
    // The saves' own main-thread work: serialising the record and handing it to the store.
    window.__save = 0
    for (const name of ['dbParts', 'storeRecord']) {
      const f = window[name]
      window[name] = (...a) => {
        const t = performance.now()
        try { return f(...a) } finally { window.__save = Math.max(window.__save, performance.now() - t) }
      }
    }
    window.__gap = 0
    let last = performance.now()
    const tick = () => {
      const now = performance.now()
      window.__gap = Math.max(window.__gap, now - last)
      last = now
      setTimeout(tick, 0)
    }
    setTimeout(tick, 0)
  })
  const end = Date.now() + seconds * 1000
  let typed = 0
  while (Date.now() < end) {
    await page.keyboard.type('typing along ', { delay: 20 })
    typed += 13
  }
  const [gap, save] = await page.evaluate(() => [window.__gap, window.__save])
  await page.context().close()
  console.log(`typing for ${seconds} s in a ${(size / MB).toFixed(0)} MB database (${typed} keys, saves included): ` +
    `longest main-thread stall ${ms(gap)}; longest single save's main-thread work ${ms(save)}`)
}

const h = await setup()
try {
  for (const size of [1 * MB, 4 * MB, 20 * MB]) await typing(h, size)
  await searching(h, 4 * MB)
  await searching(h, 20 * MB)
  await stalls(h, 4 * MB, 10)
  await stalls(h, 20 * MB, 10)
} finally {
  await h.close()
}
