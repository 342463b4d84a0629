// ---- Reminders: the book being read, and a few idle days ----

addL({
  nt_book: ['Keep reading “{b}” — {p}% done. Finish it!', 'Continuez « {b} » — {p} % lu. Terminez-le !'],
  nt_idle: ['Plumo is missing you, write a new idea now ✍️', 'Plumo vous manque, écrivez une nouvelle idée maintenant ✍️'],
})

const BOOK_NUDGE_GAP = 28800000
const IDLE_GAP = 259200000
const NUDGE_FIRST = 20000
const NUDGE_EVERY = 30 * 60000

function lastActivity() {
  let last = typeof db.created === 'number' ? db.created : Date.now()
  for (const n of db.notes || []) if (typeof n.ts === 'number' && n.ts > last) last = n.ts
  return last
}

// The times advance even with notifications off, so turning them on releases no backlog.
function nudge() {
  if (LOCKED()) return
  if (!db.nt || typeof db.nt !== 'object') db.nt = { off: false, bk: 0, idle: 0 }
  const nt = db.nt
  const now = Date.now()
  const b = book ? null : toFinish()
  if (b && pct(b) > 0 && now - (nt.bk || 0) > BOOK_NUDGE_GAP) {
    nt.bk = now
    save()
    notify('Plumo', '📖 ' + t('nt_book').replace('{b}', b.name).replace('{p}', pct(b)))
  }
  if (now - lastActivity() > IDLE_GAP && now - (nt.idle || 0) > IDLE_GAP) {
    nt.idle = now
    save()
    notify('Plumo', '✍️ ' + t('nt_idle'))
  }
}

function startNudges() {
  setTimeout(() => {
    nudge()
    setInterval(() => nudge(), NUDGE_EVERY)
  }, NUDGE_FIRST)
}
