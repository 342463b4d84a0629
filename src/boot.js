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

// Every stored record's text by name, as last stored.
const RECORDS = new Map()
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
    tx.oncomplete = () => {
      keys.result.forEach((k, i) => {
        if (typeof k === 'string' && typeof values.result[i] === 'string') RECORDS.set(k, values.result[i])
      })
      resolve()
    }
    tx.onerror = tx.onabort = () => reject(tx.error)
  })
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

function storeText(key, text) {
  if (!recordDb) {
    localStorage.setItem(key, text)
    RECORDS.set(key, text)
    return Promise.resolve()
  }
  return putRecords([[key, text]]).then(() => { RECORDS.set(key, text) })
}

// Writes to one record run one at a time in call order; while one runs, only
// the newest later text waits, and every caller in between learns its outcome.
function writeRecord(key, text) {
  let w = WRITES.get(key)
  if (!w) {
    w = { running: null, next: null }
    WRITES.set(key, w)
  }
  if (!w.next) {
    const next = { text, done: null }
    next.done = Promise.resolve(w.running).catch(() => {}).then(() => {
      w.next = null
      const run = storeText(key, next.text)
      w.running = run
      run.catch(() => {}).then(() => { if (w.running === run && !w.next) WRITES.delete(key) })
      return run
    })
    w.next = next
  } else {
    w.next.text = text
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
      if (name === PAGE_SCRIPTS[PAGE_SCRIPTS.length - 1]) s.onload = s.onerror = () => resolve()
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
