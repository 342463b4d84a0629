// ---- Covers and reading time ----

const COVER_W = 300
const TICK_MS = 1000
const SAVE_EVERY = 10

let coverRun = false
// Books whose cover was attempted during this run: a failure is retried at the next start only.
const tried = new Set()

async function mkCover(b) {
  try {
    if (b.fmt === 'pdf') {
      const doc = await loadPdf(b.path)
      try {
        const p = await doc.getPage(1)
        const vp = p.getViewport({ scale: COVER_W / p.getViewport({ scale: 1 }).width })
        const c = document.createElement('canvas')
        c.width = COVER_W
        c.height = Math.round(vp.height)
        await p.render({ canvasContext: c.getContext('2d'), viewport: vp }).promise
        return c.toDataURL('image/jpeg', 0.72)
      } finally {
        doc.destroy()
      }
    }
    const rf = await loadRf(b)
    if (!rf.cover) return ''
    const url = URL.createObjectURL(new Blob([rf.cover], { type: rf.coverType || imageType(rf.cover) }))
    try {
      const img = new Image()
      img.src = url
      await img.decode()
      const k = Math.min(1, COVER_W / img.naturalWidth)
      const c = document.createElement('canvas')
      c.width = Math.max(1, Math.round(img.naturalWidth * k))
      c.height = Math.max(1, Math.round(img.naturalHeight * k))
      c.getContext('2d').drawImage(img, 0, 0, c.width, c.height)
      return c.toDataURL('image/jpeg', 0.75)
    } finally {
      URL.revokeObjectURL(url)
    }
  } catch {
    return ''
  }
}

// Makes one cover and keeps it, unless the book left the shelf meanwhile.
async function coverFor(b) {
  tried.add(b.id)
  const cv = await mkCover(b)
  if (!db.lib.books.includes(b)) return
  b.cv = cv
  save()
}

async function missingCovers() {
  if (coverRun) return
  coverRun = true
  try {
    for (const b of [...normBooks()]) {
      if ((b.cv !== undefined && b.cv !== '') || tried.has(b.id)) continue
      await coverFor(b)
      if (tab === 'lib' && !book) lib()
    }
  } finally {
    coverRun = false
  }
}

// Time counts only while the reader is in front and the window has the focus.
function readTick() {
  if (!book || !document.hasFocus() || $('#lib').hidden || $viewer.hidden) return
  book.secs = (book.secs || 0) + 1
  db.lib.secs = (db.lib.secs || 0) + 1
  if (db.lib.secs % SAVE_EVERY === 0) {
    saveProg()
    save()
  }
}
