// boot: the record store under readStore and writeStore (src/app/30-store.js),
// and the loading of the page's scripts once it is ready. Loaded alone by
// index.html; it loads app, extra, editor, docs, media, reader and system in
// that order after every stored record has been read into memory, so that the
// scripts can read records synchronously.
//
// Records live in the web view's IndexedDB, one entry per record name holding
// the record's text unchanged: localStorage stops at about 5 million characters
// and pictures are stored inside notes. Records an older version left in
// localStorage move over once, and leave localStorage only after the move is
// stored. Should IndexedDB be unavailable, localStorage keeps serving.

const PAGE_SCRIPTS = ['app', 'extra', 'editor', 'docs', 'media', 'reader', 'system']
const RECORD_DB = 'plumo'
const RECORD_TABLE = 'records'
// Our records in localStorage: the database, the preferences, copies of unreadable records.
const OUR_RECORD = /^plumo(?:_|$)/

// Every stored record by name, as last stored: its text, or the parts it was
// written from (see recordText).
const RECORDS = new Map()
// Our records stored as something other than text (an ArrayBuffer, a number…),
// as they are: unreadable, but never to be mistaken for no record at all.
const ODD_RECORDS = new Map()
let recordDb = null
// Per record: the write running now and the newest text waiting behind it.
const WRITES = new Map()

function openRecordDb() {
  return new Promise((resolve, reject) => {
    const req = indexedDB.open(RECORD_DB, 1)
    req.onupgradeneeded = () => req.result.createObjectStore(RECORD_TABLE)
    req.onsuccess = () => resolve(req.result)
    req.onerror = () => reject(req.error)
    req.onblocked = () => reject(new Error('record store blocked'))
  })
}

function readAllRecords(idb) {
  return new Promise((resolve, reject) => {
    const tx = idb.transaction(RECORD_TABLE, 'readonly')
    const store = tx.objectStore(RECORD_TABLE)
    const keys = store.getAllKeys()
    const values = store.getAll()
    tx.onerror = tx.onabort = () => reject(tx.error)
    tx.oncomplete = () => {
      const texts = keys.result.map((k, i) => {
        const v = values.result[i]
        if (typeof k !== 'string') return null
        if (v instanceof Blob) return v.text()
        if (typeof v === 'string') return v
        if (OUR_RECORD.test(k)) ODD_RECORDS.set(k, v)
        return null
      })
      Promise.all(texts).then(list => {
        list.forEach((text, i) => { if (text !== null) RECORDS.set(keys.result[i], text) })
        resolve()
      }, reject)
    }
  })
}

// A record is written as a Blob: handing IndexedDB a long string copies it on
// the main thread (about a second for 20 MB here), a Blob only by reference.
// Parts are texts, or {text, blob} pieces made once and reused across writes.
function recordBlob(value) {
  if (typeof value === 'string') return new Blob([value])
  return new Blob(value.map(p => typeof p === 'string' ? p : p.blob))
}

function recordText(value) {
  if (typeof value === 'string') return value
  return value.map(p => typeof p === 'string' ? p : p.text).join('')
}

// One transaction: a crash leaves either every record of `entries` or none.
function putRecords(entries) {
  return new Promise((resolve, reject) => {
    const tx = recordDb.transaction(RECORD_TABLE, 'readwrite', { durability: 'strict' })
    const store = tx.objectStore(RECORD_TABLE)
    for (const [k, v] of entries) store.put(v, k)
    tx.oncomplete = () => resolve()
    tx.onerror = tx.onabort = () => reject(tx.error || new Error('write aborted'))
  })
}

function localKeys() {
  const keys = []
  for (let i = 0; i < localStorage.length; i++) {
    const k = localStorage.key(i)
    if (OUR_RECORD.test(k)) keys.push(k)
  }
  return keys
}

// A record already in IndexedDB was written after the move began, so it wins.
async function moveLocalRecords() {
  const keys = localKeys()
  if (!keys.length) return
  const entries = keys.filter(k => !RECORDS.has(k)).map(k => [k, localStorage.getItem(k)])
  if (entries.length) await putRecords(entries)
  for (const [k, v] of entries) RECORDS.set(k, v)
  for (const k of keys) localStorage.removeItem(k)
}

function readLocalRecords() {
  try {
    for (const k of localKeys()) RECORDS.set(k, localStorage.getItem(k))
  } catch { /* no storage at all: the page starts empty and saving reports it */ }
}

function storeRecord(key, value) {
  if (!recordDb) {
    const text = recordText(value)
    localStorage.setItem(key, text)
    RECORDS.set(key, text)
    return Promise.resolve()
  }
  return putRecords([[key, recordBlob(value)]]).then(() => { RECORDS.set(key, value) })
}

// Stores a value as it is, for a record that is not text (see ODD_RECORDS).
function storeOddRecord(key, value) {
  return putRecords([[key, value]]).then(() => { ODD_RECORDS.set(key, value) })
}

// The stored text of a record, or null; parts are joined on first demand.
function storedRecord(key) {
  if (!RECORDS.has(key)) return null
  const v = RECORDS.get(key)
  if (typeof v === 'string') return v
  const text = recordText(v)
  RECORDS.set(key, text)
  return text
}

// Writes to one record run one at a time in call order; while one runs, only
// the newest later value waits, and every caller in between learns its outcome.
// A value is the record's text or its parts.
function writeRecord(key, value) {
  let w = WRITES.get(key)
  if (!w) {
    w = { running: null, next: null }
    WRITES.set(key, w)
  }
  if (!w.next) {
    const next = { value, done: null }
    next.done = Promise.resolve(w.running).catch(() => {}).then(() => {
      w.next = null
      const run = storeRecord(key, next.value)
      w.running = run
      run.catch(() => {}).then(() => { if (w.running === run && !w.next) WRITES.delete(key) })
      return run
    })
    w.next = next
  } else {
    w.next.value = value
  }
  return w.next.done
}

// Resolves once every write asked for so far has ended, stored or not.
function recordsSettled() {
  const runs = []
  for (const w of WRITES.values()) runs.push(w.next ? w.next.done : w.running)
  return Promise.all(runs.map(p => Promise.resolve(p).catch(() => {}))).then(() => {
    if (WRITES.size) return recordsSettled()
  })
}

// Inserted scripts run in insertion order; resolves once the last one has run.
function loadPageScripts() {
  return new Promise(resolve => {
    for (const name of PAGE_SCRIPTS) {
      const s = document.createElement('script')
      s.src = name + '.js'
      s.async = false
      if (name === PAGE_SCRIPTS[PAGE_SCRIPTS.length - 1]) {
        // The first render is done once the last script has run; benchmarks read this mark.
        s.onload = s.onerror = () => { performance.mark('plumo-booted'); resolve() }
      }
      document.body.append(s)
    }
  })
}

async function bootRecords() {
  try {
    recordDb = await openRecordDb()
    await readAllRecords(recordDb)
  } catch {
    recordDb = null
    RECORDS.clear()
    ODD_RECORDS.clear()
    readLocalRecords()
    return
  }
  // A move that fails leaves the records where they are, readable for this start.
  try {
    await moveLocalRecords()
  } catch {
    readLocalRecords()
  }
}

// Tests and the host's automation wait on this before touching the page.
window.__PLUMO_BOOT__ = bootRecords().then(loadPageScripts)
