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
  setTimeout(() => autoBackup(), BOOT_DELAY)
  if (FRESH && !SEALED) offerBackup()
}

if (SEALED) lockScreen()
else boot2()
render()
