// ---- Database and preferences ----

function uid() { return Date.now().toString(36) + Math.random().toString(36).slice(2, 5) }
function p2(n) { return String(n).padStart(2, '0') }
function fd(ms) {
  const d = new Date(ms)
  return p2(d.getDate()) + '/' + p2(d.getMonth() + 1) + '/' + p2(d.getFullYear() % 100)
}
function fdt(ms) {
  const d = new Date(ms)
  return fd(ms) + ' ' + p2(d.getHours()) + ':' + p2(d.getMinutes())
}

// The record store: every stored record (database, preferences, sealed record)
// is read and written through these two; boot.js keeps them underneath.
// readStore is synchronous and ready before any script runs; writeStore resolves
// once the record is stored and rejects when it could not be (storage full).
function readStore(key) {
  return storedRecord(key)
}
// A record is its text, or its text in parts (texts and {text, blob} pieces).
function writeStore(key, value) {
  return writeRecord(key, Array.isArray(value) ? value : String(value))
}
function parseRecord(text) {
  const v = JSON.parse(text)
  if (!v || typeof v !== 'object' || Array.isArray(v)) throw new Error('not a record')
  return v
}

// An unreadable record is copied aside before anything may overwrite it;
// an identical copy kept by an earlier start is not made twice. A record that
// is not text is kept as it is.
function sameStored(a, b) {
  if (typeof a === 'string' || typeof b === 'string') return a === b
  const bytes = v => v instanceof ArrayBuffer ? new Uint8Array(v) : ArrayBuffer.isView(v) ? new Uint8Array(v.buffer, v.byteOffset, v.byteLength) : null
  const x = bytes(a), y = bytes(b)
  if (!x || !y) return false
  return x.length === y.length && x.every((c, i) => c === y[i])
}
function keptBefore(value) {
  for (const [k, v] of typeof value === 'string' ? RECORDS : ODD_RECORDS) {
    if (k.startsWith(BROKEN_STORE) && sameStored(v, value)) return true
  }
  return false
}
function keepBroken(value) {
  let key = BROKEN_STORE + Date.now()
  for (let n = 1; RECORDS.has(key) || ODD_RECORDS.has(key); n++) key = BROKEN_STORE + Date.now() + '_' + n
  return typeof value === 'string' ? writeStore(key, value) : storeOddRecord(key, value)
}

function defaultCats(lang) {
  return L[lang].cats.map((name, i) => ({ id: 'c' + i, name }))
}

const lg = String(navigator.language || '').toLowerCase().startsWith('fr') ? 'fr' : 'en'
const storedDb = readStore(STORE)
// A record stored as something other than text is there all the same.
const FRESH = !storedDb && !ODD_RECORDS.has(STORE)
let db
// {value} of an unreadable record not yet copied aside: saves never overwrite
// the record until the copy is stored, or the user saved or discarded it.
let broken = null
if (storedDb) {
  try {
    db = parseRecord(storedDb)
  } catch {
    if (!keptBefore(storedDb)) broken = { value: storedDb }
  }
} else if (!FRESH && !keptBefore(ODD_RECORDS.get(STORE))) {
  broken = { value: ODD_RECORDS.get(STORE) }
}
const SEALED = !!(db && db.sealed)
let PREF = {}
try { PREF = parseRecord(readStore(PREF_STORE)) } catch { PREF = {} }

if (SEALED) {
  db = { lang: PREF.lang || lg, theme: PREF.theme || 'light', cats: [], notes: [], todos: [], tour: 1 }
} else if (!db) {
  db = { lang: lg, theme: 'light', cats: defaultCats(lg), notes: [], todos: [] }
} else {
  // A record from elsewhere may lack what every redraw relies on.
  if (db.lang !== 'en' && db.lang !== 'fr') db.lang = lg
  if (!db.theme) db.theme = 'light'
  for (const k of ['cats', 'notes', 'todos']) if (!Array.isArray(db[k])) db[k] = []
}
if (!db.lib) db.lib = { books: [], secs: 0, view: 'flow' }
// The stand-in for a sealed record; it must never be written over that record.
const PLACEHOLDER = SEALED ? db : null

function prefRecord() {
  const p = { lang: db.lang, theme: db.theme }
  if (PREF.priv !== undefined) p.priv = PREF.priv
  return p
}

let lastWrite = -Infinity
let saveTimer = 0
let firstDeferred = 0

// Writing a multi-megabyte record costs milliseconds, so a burst of saves
// (typing) becomes one write after the burst; a lone save still writes at once.
function save() {
  const now = performance.now()
  if (!saveTimer && now - lastWrite >= SAVE_GAP) return writeDb()
  if (!firstDeferred) firstDeferred = now
  clearTimeout(saveTimer)
  const wait = Math.max(0, Math.min(SAVE_GAP, firstDeferred + SAVE_MAX - now))
  saveTimer = setTimeout(() => writeDb(), wait)
}

function cancelSave() {
  clearTimeout(saveTimer)
  saveTimer = 0
  firstDeferred = 0
}

// Writes still preparing their parts, so that a flush waits for them too; while
// a flush waits, preparation no longer yields.
const WRITING = new Set()
let urgent = false

function writeDb() {
  cancelSave()
  if (db === PLACEHOLDER) return Promise.resolve()
  lastWrite = performance.now()
  const write = () => writeRecord(STORE, dbParts())
    .then(() => writeStore(PREF_STORE, JSON.stringify(prefRecord())))
    .then(() => storageOk(), () => storageFull())
  // Nothing large to prepare: the write starts at once, as a leaving page needs.
  const done = keepAside().then(kept => {
    if (!kept) return
    if (urgent || !db.notes.some(unprepared)) return write()
    return prepareParts().then(write, () => storageFull())
  })
  WRITING.add(done)
  done.finally(() => WRITING.delete(done))
  return done
}

// The database's JSON text in parts, exactly JSON.stringify(db) once joined. A
// large note keeps its pieces while it is unchanged, and a changed one reuses
// the pieces of its markup that did not change (pictures), so a save escapes
// and copies only the text that changed.
const NOTE_PARTS = new WeakMap()
const PART_MIN = 32 * 1024

function dbParts() {
  const notes = db.notes
  const mark = '\u0000notes ' + Math.random() + '\u0000'
  const text = JSON.stringify(db, (k, v) => (v === notes ? mark : v))
  const quoted = JSON.stringify(mark)
  const at = text.indexOf(quoted)
  if (!Array.isArray(notes) || at < 0 || text.lastIndexOf(quoted) !== at) return JSON.stringify(db)
  const parts = []
  let run = text.slice(0, at) + '['
  notes.forEach((n, i) => {
    if (i) run += ','
    for (const p of noteParts(n)) {
      if (typeof p === 'string') {
        run += p
      } else {
        parts.push(run, p)
        run = ''
      }
    }
  })
  parts.push(run + ']' + text.slice(at + quoted.length))
  return parts
}

// A note as an element of the list: texts, and {text, blob} pieces for the
// large stretches of its markup.
function noteParts(n) {
  // What is not a plain record is written as JSON writes it there.
  if (!n || typeof n !== 'object' || Array.isArray(n)) return [JSON.stringify([n]).slice(1, -1)]
  const c = NOTE_PARTS.get(n)
  if (c && sameFields(c.fields, n)) return c.parts
  const fields = Object.entries(n)
  const html = n.html
  if (typeof html !== 'string' || html.length < PART_MIN || fields.some(([, v]) => v !== null && typeof v === 'object')) {
    return [JSON.stringify(n)]
  }
  const mark = '\u0000html ' + Math.random() + '\u0000'
  const text = JSON.stringify(n, (k, v) => (k === 'html' && v === html ? mark : v))
  const quoted = JSON.stringify(mark)
  const at = text.indexOf(quoted)
  if (at < 0 || text.lastIndexOf(quoted) !== at) return [JSON.stringify(n)]
  const old = c ? c.segs : new Map()
  const segs = new Map()
  const parts = [text.slice(0, at) + '"']
  let run = ''
  for (const seg of markupSegments(html)) {
    if (seg.length < PART_MIN) {
      run += JSON.stringify(seg).slice(1, -1)
      continue
    }
    const p = findSegment(old, seg) || segmentPart(seg)
    keepSegment(segs, seg, p)
    parts.push(run, p)
    run = ''
  }
  parts.push(run + '"' + text.slice(at + quoted.length))
  NOTE_PARTS.set(n, { fields, parts, segs })
  return parts
}

// Markup cut around each picture tag: a picture's data URL then sits in a
// stretch of its own that stays the same while the text around it changes.
// Cutting at a tag never splits a surrogate pair, so the escaped stretches join
// exactly.
function markupSegments(html) {
  const out = []
  let from = 0
  for (let at = html.indexOf('<img'); at >= 0; at = html.indexOf('<img', from)) {
    const end = html.indexOf('>', at) + 1 || html.length
    if (at > from) out.push(html.slice(from, at))
    out.push(html.slice(at, end))
    from = end
  }
  if (from < html.length || !out.length) out.push(html.slice(from))
  return out
}

// Stretches are found by their length and ends, then compared whole: keying a
// map by the stretch itself hashes every character of it on each save.
function segmentKey(seg) {
  return seg.length + ' ' + seg.slice(0, 48) + seg.slice(-48)
}
function findSegment(segs, seg) {
  const list = segs.get(segmentKey(seg))
  const hit = list && list.find(e => e.seg === seg)
  return hit ? hit.part : null
}
function keepSegment(segs, seg, part) {
  const key = segmentKey(seg)
  const list = segs.get(key)
  if (list) list.push({ seg, part })
  else segs.set(key, [{ seg, part }])
}

function segmentPart(seg) {
  const text = JSON.stringify(seg).slice(1, -1)
  return { text, blob: new Blob([text]) }
}

// A stretch's piece made by the worker: its text is escaped again only when the
// record's whole text is asked for, which saving never does.
function workerPart(seg, blob) {
  let text = null
  return { blob, get text() { return text ??= JSON.stringify(seg).slice(1, -1) } }
}

let partWorker
const PART_JOBS = new Map()
let partJobs = 0

function startPartWorker() {
  try {
    const w = new Worker('parts-worker.js')
    w.onmessage = e => {
      const job = PART_JOBS.get(e.data.id)
      PART_JOBS.delete(e.data.id)
      job.resolve(job.done(e.data))
    }
    // Without the worker, the jobs waiting for it and all later ones are done here.
    w.onerror = e => {
      e.preventDefault()
      partWorker = null
      for (const job of PART_JOBS.values()) job.resolve(job.here())
      PART_JOBS.clear()
    }
    return w
  } catch {
    return null
  }
}

// Runs `message` in the parts worker: `done` turns its answer into the result,
// `here` makes the same result on this thread when there is no worker.
function inPartWorker(message, done, here) {
  if (partWorker === undefined) partWorker = startPartWorker()
  if (!partWorker) return Promise.resolve().then(here)
  return new Promise(resolve => {
    const id = ++partJobs
    PART_JOBS.set(id, { done, here, resolve })
    partWorker.postMessage({ id, ...message })
  })
}

function makePart(seg) {
  return inPartWorker({ seg }, r => workerPart(seg, r.blob), () => segmentPart(seg))
}

// Hands the large stretches of changed notes to the worker a few milliseconds
// of copying at a time, then assembles each changed note's pieces, yielding
// between notes, so that a save right after start or a change to a note full of
// pictures does not hold the main thread for long. Message-channel turns are not
// throttled in a hidden page, where a flush runs.
async function prepareParts() {
  let end = performance.now() + 8
  const pause = async () => {
    if (urgent || performance.now() <= end) return
    await nextTurn()
    end = performance.now() + 8
  }
  const made = []
  for (const n of db.notes) {
    for (const seg of staleSegments(n)) {
      await pause()
      made.push(makePart(seg).then(p => {
        const c = NOTE_PARTS.get(n)
        if (c && !findSegment(c.segs, seg)) keepSegment(c.segs, seg, p)
      }))
    }
  }
  await Promise.all(made)
  for (const n of db.notes) {
    noteParts(n)
    await pause()
  }
}

// The large stretches of a changed note not escaped yet; the note's entry then
// exists, so a later noteParts finds them.
function staleSegments(n) {
  if (!n || typeof n !== 'object' || typeof n.html !== 'string' || n.html.length < PART_MIN) return []
  const c = NOTE_PARTS.get(n)
  if (c && sameFields(c.fields, n)) return []
  if (!c) NOTE_PARTS.set(n, { fields: [], parts: null, segs: new Map() })
  const segs = NOTE_PARTS.get(n).segs
  return markupSegments(n.html).filter(seg => seg.length >= PART_MIN && !findSegment(segs, seg))
}

function unprepared(n) {
  if (!n || typeof n !== 'object' || typeof n.html !== 'string' || n.html.length < PART_MIN) return false
  const c = NOTE_PARTS.get(n)
  return !(c && sameFields(c.fields, n))
}

function nextTurn() {
  return new Promise(resolve => {
    const ch = new MessageChannel()
    ch.port1.onmessage = () => { ch.port1.close(); resolve() }
    ch.port2.postMessage(0)
  })
}

// Prepares large notes ahead of the first save, between other work.
function warmParts() {
  prepareParts()
}

function sameFields(fields, n) {
  const keys = Object.keys(n)
  if (keys.length !== fields.length) return false
  return keys.every((k, i) => k === fields[i][0] && n[k] === fields[i][1])
}

// Copies the unreadable record aside once; until that worked, or the user saved
// the text to a file or discarded it, the record is never overwritten.
let keeping = null
function keepAside() {
  if (broken === null) return Promise.resolve(true)
  if (!keeping) {
    keeping = keepBroken(broken.value).then(() => {
      broken = null
      notice('broken', null)
      return true
    }, () => {
      notice('broken', brokenNoticeMarkup)
      toast('Storage error')
      return false
    }).finally(() => { keeping = null })
  }
  return keeping
}

function storageOk() {
  notice('full', null)
}

// The toast says it once; the notice stays until a save goes through again.
function storageFull() {
  toast('Storage error')
  notice('full', () => `<p>${esc(t('st_full'))}</p><div class="sg"><button data-nt="retry">${esc(t('st_retry'))}</button></div>`)
}

function brokenNoticeMarkup() {
  return `<p>${esc(t('st_broken'))}</p><div class="sg">` +
    `<button class="pri" data-nt="keep">${esc(t('st_keep'))}</button>` +
    `<button data-nt="drop">${esc(t('st_drop'))}</button></div>`
}

// The bytes an unreadable record is saved to a file as.
function brokenBytes(v) {
  if (v instanceof ArrayBuffer) return new Uint8Array(v)
  if (ArrayBuffer.isView(v)) return new Uint8Array(v.buffer, v.byteOffset, v.byteLength)
  let text = v
  if (typeof v !== 'string') {
    try { text = JSON.stringify(v) } catch { text = undefined }
  }
  return new TextEncoder().encode(text ?? String(v))
}

async function saveBroken() {
  if (broken === null) return
  if (!TR) throw new Error(t('nohost'))
  const data = brokenBytes(broken.value)
  const saved = await TR.invoke('save_file', { name: 'plumo-unreadable-' + fd(Date.now()).replaceAll('/', '-') + '.json', data })
  if (saved) resumeSaving()
}

async function dropBroken() {
  if (broken === null || !(await ask(t('st_dropq')))) return
  resumeSaving()
}

function resumeSaving() {
  broken = null
  notice('broken', null)
  return writeDb()
}

// Writes a pending change now; the host awaits it before quitting. Resolves once
// the write has ended; an extension returns a promise for its own write too.
// A write still preparing counts as pending; the page may be leaving, so the
// rest is prepared at once.
function flush() {
  urgent = true
  const pending = saveTimer ? [writeDb()] : []
  const all = Promise.all([...pending, ...WRITING])
  all.finally(() => { urgent = false })
  return pending.length || WRITING.size ? all.then(() => {}) : Promise.resolve()
}
