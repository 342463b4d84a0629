// ---- Protected storage ----
// With a lock record and an open key, every save writes the preferences in
// clear at once and the sealed database SEAL_GAP after the last save. Sealed
// writes run one after another in call order, each on a snapshot taken when it
// starts, so an older database never lands after a newer one.

const SEAL_GAP = 150

let K = null
let REM = false
let sealTimer = 0
let sealQueue = Promise.resolve(true)
let sealLast = 0

function LOCKED() { return SEALED && !K && !REM }

// Built by hand so the multi-megabyte Base64 text is not scanned again for
// escapes, in parts: the worker writes the Base64 and its Blob.
async function makeSealedRecord(lk, iv, ct) {
  const head = JSON.stringify({ sealed: 1, s: lk.s, it: lk.it, ty: lk.ty, iv: b64(iv) })
  const body = await inPartWorker({ bytes: ct }, r => ({ text: r.text, blob: r.blob }), async () => {
    const text = await b64Big(ct)
    return { text, blob: new Blob([text]) }
  })
  return [head.slice(0, -1) + ',"c":"', body, '"}']
}

// Resolves true once stored (or when a newer write took its place), false on failure.
function sealSave() {
  clearTimeout(sealTimer)
  sealTimer = 0
  if (!K || !db.lk) return sealQueue
  const n = ++sealLast
  sealQueue = sealQueue.then(async () => {
    if (n !== sealLast) return true
    if (!K || !db.lk) return true
    try {
      const lk = db.lk
      // Encoding megabytes as UTF-8 holds the thread about as long as writing them out: the worker does it.
      const text = JSON.stringify(db)
      const { iv, ct } = await aesE(K, await inPartWorker({ text }, r => r.bytes, () => UTF8.encode(text)))
      await writeStore(STORE, await makeSealedRecord(lk, iv, ct))
      storageOk()
      return true
    } catch {
      storageFull()
      return false
    }
  })
  return sealQueue
}

function cancelSeal() {
  clearTimeout(sealTimer)
  sealTimer = 0
}

function writePrefs() {
  return writeStore(PREF_STORE, JSON.stringify(prefRecord())).catch(() => {})
}

extend('save', base => function () {
  if (LOCKED()) return
  if (!(db.lk && K)) return base()
  // A plain write still waiting would put the open database back in clear.
  cancelSave()
  writePrefs()
  clearTimeout(sealTimer)
  sealTimer = setTimeout(() => sealSave(), SEAL_GAP)
})

// The open protected database never goes out in clear, whoever asks for a write
// (a save, the storage notice's retry): it is sealed now instead.
extend('writeDb', base => function () {
  if (!(db.lk && K)) return base()
  cancelSave()
  return sealSave()
})

// Quit, closing and page hide wait for the sealed record as for the plain one.
extend('flush', base => function () {
  if (sealTimer) return sealSave()
  if (K || REM) return sealQueue.then(() => base())
  return base()
})

// The database in clear again: after the last sealed write, never before it.
function writePlain() {
  cancelSeal()
  sealLast++
  return sealQueue.then(() => writeDb())
}
