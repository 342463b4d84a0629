// ---- The open note's markup ----

// The editing surface's markup is its top-level nodes' markup end to end. Each
// element's is kept until something inside it changes, so a keystroke serialises
// one paragraph again rather than every picture of the note: innerHTML of a note
// holding half a megabyte of data URLs costs milliseconds per key in WebKitGTK.
const PIECES = new WeakMap()
const TEXT_ESC = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '\u00a0': '&nbsp;' }
const surfaceWatch = new MutationObserver(recs => forgetPieces(recs))
surfaceWatch.observe(NOTE_SURFACE, { childList: true, subtree: true, characterData: true, attributes: true })

function forgetPieces(recs) {
  for (const r of recs) {
    // A node put back at the top may have changed while it was out of the surface, unseen.
    if (r.target === NOTE_SURFACE) {
      for (const n of r.addedNodes) PIECES.delete(n)
      continue
    }
    let n = r.target
    while (n && n.parentNode !== NOTE_SURFACE) n = n.parentNode
    if (n) PIECES.delete(n)
  }
}

function pieceOf(n) {
  if (n.nodeType === Node.TEXT_NODE) return n.data.replace(/[&<>\u00a0]/g, c => TEXT_ESC[c])
  if (n.nodeType === Node.COMMENT_NODE) return '<!--' + n.data + '-->'
  if (n.nodeType !== Node.ELEMENT_NODE) return ''
  let s = PIECES.get(n)
  if (s === undefined) {
    s = n.outerHTML
    PIECES.set(n, s)
  }
  return s
}

// Equal to the surface's innerHTML, at any moment.
function noteMarkup() {
  forgetPieces(surfaceWatch.takeRecords())
  let s = ''
  for (const n of NOTE_SURFACE.childNodes) s += pieceOf(n)
  return s
}
