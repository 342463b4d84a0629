// ---- Boot ----

const BOOT_DELAY = 4000

// Host commands of the background steps: a missing host is a failure like any other.
function hostCall(name, args = {}) {
  if (!TR) return Promise.reject(new Error('no host'))
  return Promise.resolve().then(() => TR.invoke(name, args))
}

// The start-up steps that need an open database; they save nothing themselves.
function boot2() {
  for (const c of db.cats) delete c.lk
  if (!db.created) db.created = Date.now()
  if (!db.lib) db.lib = { books: [], secs: 0, view: 'flow' }
  if (PREF.priv !== 0) hostCall('privacy', { on: true }).catch(() => {})
  // Asked only once the data is open: nothing reaches the host from under the lock screen.
  loadFonts()
  setTimeout(() => startedTasks(), BOOT_DELAY)
  startNudges()
  if (FRESH && !SEALED) offerBackup()
}

// The backup first: its passphrase question and the update dialog never meet.
async function startedTasks() {
  try { await autoBackup() } catch { /* reported by the backup itself */ }
  if (db.upc !== 0 && Date.now() - (db.upLast || 0) > UPDATE_EVERY) checkUpd(false)
}
