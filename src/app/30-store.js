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
function writeStore(key, text) {
  return writeRecord(key, String(text))
}
function parseRecord(text) {
  const v = JSON.parse(text)
  if (!v || typeof v !== 'object' || Array.isArray(v)) throw new Error('not a record')
  return v
}

// An unreadable record is copied aside before anything may overwrite it;
// an identical copy kept by an earlier start is not made twice.
function keptBefore(text) {
  for (const [k, v] of RECORDS) if (k.startsWith(BROKEN_STORE) && v === text) return true
  return false
}
function keepBroken(text) {
  let key = BROKEN_STORE + Date.now()
  for (let n = 1; RECORDS.has(key); n++) key = BROKEN_STORE + Date.now() + '_' + n
  return writeStore(key, text)
}

function defaultCats(lang) {
  return L[lang].cats.map((name, i) => ({ id: 'c' + i, name }))
}

const lg = String(navigator.language || '').toLowerCase().startsWith('fr') ? 'fr' : 'en'
const storedDb = readStore(STORE)
const FRESH = !storedDb
let db
// Text of an unreadable record not yet copied aside: saves never overwrite the
// record until the copy is stored, or the user saved or discarded the text.
let brokenText = null
if (storedDb) {
  try {
    db = parseRecord(storedDb)
  } catch {
    if (!keptBefore(storedDb)) {
      brokenText = storedDb
    }
  }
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

function writeDb() {
  cancelSave()
  if (db === PLACEHOLDER) return Promise.resolve()
  lastWrite = performance.now()
  return keepAside().then(kept => {
    if (!kept) return
    return writeRecord(STORE, dbParts())
      .then(() => writeStore(PREF_STORE, JSON.stringify(prefRecord())))
      .then(() => storageOk(), () => storageFull())
  })
}

// The database's JSON text in parts, exactly JSON.stringify(db) once joined. A
// large note keeps its piece (text and Blob) while it is unchanged, so a save
// serialises and copies only what changed, not every picture of every note.
const NOTE_PARTS = new WeakMap()
const PART_MIN = 32 * 1024

function dbParts() {
  const notes = db.notes
  const mark = '\u0000notes ' + Math.random() + '\u0000'
  const text = JSON.stringify(db, (k, v) => (v === notes ? mark : v))
  const quoted = JSON.stringify(mark)
  const at = text.indexOf(quoted)
  if (!Array.isArray(notes) || at < 0 || text.lastIndexOf(quoted) !== at) return JSON.stringify(db)
  const parts = [text.slice(0, at) + '[']
  let run = ''
  notes.forEach((n, i) => {
    const p = notePart(n)
    if (typeof p === 'string') {
      run += (i ? ',' : '') + p
    } else {
      parts.push(run + (i ? ',' : ''), p)
      run = ''
    }
  })
  parts.push(run + ']' + text.slice(at + quoted.length))
  return parts
}

function notePart(n) {
  // As an element of the list: what is not a plain record is written as JSON writes it there.
  if (!n || typeof n !== 'object' || Array.isArray(n)) return JSON.stringify([n]).slice(1, -1)
  const c = NOTE_PARTS.get(n)
  if (c && sameFields(c.fields, n)) return c.part
  const text = JSON.stringify(n)
  if (text.length < PART_MIN) return text
  const fields = Object.entries(n)
  if (fields.some(([, v]) => v !== null && typeof v === 'object')) return text
  const part = { text, blob: new Blob([text]) }
  NOTE_PARTS.set(n, { fields, part })
  return part
}

// Serialises large notes ahead of the first save, a slice at a time between
// other work, so that save does not pay for every picture at once.
function warmParts(from = 0) {
  const end = performance.now() + 8
  let i = from
  for (; i < db.notes.length && performance.now() < end; i++) notePart(db.notes[i])
  if (i < db.notes.length) setTimeout(() => warmParts(i), 50)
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
  if (brokenText === null) return Promise.resolve(true)
  if (!keeping) {
    keeping = keepBroken(brokenText).then(() => {
      brokenText = null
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

async function saveBroken() {
  if (brokenText === null) return
  if (!TR) throw new Error(t('nohost'))
  const data = new TextEncoder().encode(brokenText)
  const saved = await TR.invoke('save_file', { name: 'plumo-unreadable-' + fd(Date.now()).replaceAll('/', '-') + '.json', data })
  if (saved) resumeSaving()
}

async function dropBroken() {
  if (brokenText === null || !(await ask(t('st_dropq')))) return
  resumeSaving()
}

function resumeSaving() {
  brokenText = null
  notice('broken', null)
  return writeDb()
}

// Writes a pending change now; the host awaits it before quitting. Resolves once
// the write has ended; an extension returns a promise for its own write too.
function flush() {
  return saveTimer ? writeDb() : Promise.resolve()
}
