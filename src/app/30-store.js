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
// is read and written through these two, whatever keeps them underneath.
// readStore is synchronous and ready before any script runs; writeStore resolves
// once the record is stored and rejects when it could not be (storage full).
function readStore(key) {
  try { return localStorage.getItem(key) } catch { return null }
}
function writeStore(key, text) {
  try {
    localStorage.setItem(key, text)
    return Promise.resolve()
  } catch (e) {
    return Promise.reject(e)
  }
}
function parseRecord(text) {
  const v = JSON.parse(text)
  if (!v || typeof v !== 'object' || Array.isArray(v)) throw new Error('not a record')
  return v
}

// An unreadable record is copied aside before anything may overwrite it;
// an identical copy kept by an earlier start is not made twice.
function keepBroken(text) {
  try {
    for (let i = 0; i < localStorage.length; i++) {
      const k = localStorage.key(i)
      if (k.startsWith(BROKEN_STORE) && localStorage.getItem(k) === text) return 'kept before'
    }
    let key = BROKEN_STORE + Date.now()
    for (let n = 1; localStorage.getItem(key) !== null; n++) key = BROKEN_STORE + Date.now() + '_' + n
    localStorage.setItem(key, text)
    return 'kept'
  } catch {
    return ''
  }
}

function defaultCats(lang) {
  return L[lang].cats.map((name, i) => ({ id: 'c' + i, name }))
}

const lg = String(navigator.language || '').toLowerCase().startsWith('fr') ? 'fr' : 'en'
const storedDb = readStore(STORE)
const FRESH = !storedDb
let db
// Text of an unreadable record that could not be copied aside yet: plain saves
// keep trying the copy and never overwrite the record until it succeeds.
let brokenText = null
let brokenNotice = false
if (storedDb) {
  try {
    db = parseRecord(storedDb)
  } catch {
    const kept = keepBroken(storedDb)
    if (!kept) brokenText = storedDb
    brokenNotice = kept !== 'kept before'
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
  if (db === PLACEHOLDER) return
  lastWrite = performance.now()
  if (brokenText !== null) {
    if (!keepBroken(brokenText)) return toast('Storage error')
    brokenText = null
  }
  return writeStore(STORE, JSON.stringify(db))
    .then(() => writeStore(PREF_STORE, JSON.stringify(prefRecord())))
    .catch(() => toast('Storage error'))
}

// Writes a pending change now; the host calls it before quitting.
function flush() {
  if (saveTimer) writeDb()
}
