// ---- Extracts: quotations from the open book copied into a note ----

addL({
  extracts: ['Extracts', 'Extraits'],
  copied: ['Copied to note', 'Copié dans la note'],
})

// Book id → the extracts note made for it during this run of the page.
const XNOTES = new Map()

// items: [{t, pg}]. Book text is escaped: it never becomes markup in the note.
function toNote(items) {
  if (!book || !items.length) return
  const name = String(book.name ?? '')
  const html = items.map(it => `<blockquote>${esc(it.t)}</blockquote>` +
    `<p><i>— ${esc(name)}, ${esc(t('pages'))} ${esc(String(it.pg))}</i></p>`).join('')
  const now = Date.now()
  let n = db.notes.find(x => x.id === XNOTES.get(book.id))
  if (n) {
    // The note may be open with typing not stored yet: start from what the editor holds.
    if (n.id === cur) n.html = noteMarkup()
    n.html = (n.html || '') + html
    n.ts = now
  } else {
    n = { id: uid(), cat: extractsCat(), title: name + ' — ' + t('extracts'), html, ts: now, cr: now }
    db.notes.push(n)
    XNOTES.set(book.id, n.id)
  }
  save()
  if (n.id === cur) $('#ed').innerHTML = n.html
  render()
  toast('📝 ' + t('copied') + ': ' + n.title)
}

// The category shown in the notes area, else the first one not locked, else a new one.
function extractsCat() {
  const open = c => c && !c.lk
  const shown = cat !== 'all' && db.cats.find(c => c.id === cat)
  if (open(shown)) return shown.id
  const first = db.cats.find(open)
  if (first) return first.id
  const c = { id: uid(), name: t('extracts') }
  db.cats.push(c)
  return c.id
}

function selToNote() {
  const info = rd && selInfo()
  if (!info) return
  toNote([info])
  getSelection().removeAllRanges()
  selHide()
}

function hlToNote(id) {
  const h = hlById(id)
  if (h) toNote([h])
}

function allToNote() {
  toNote(hlList().sort(byUnitTime))
}
