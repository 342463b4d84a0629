// ---- The open note's markup ----

// The editing surface's markup is built from its nodes' markup, and each
// element's is kept until something inside it changes: a keystroke serialises
// again only the elements on the path to the caret, never a picture beside it.
// innerHTML of a note holding half a megabyte of data URLs costs milliseconds per
// key in WebKitGTK.
const PIECES = new WeakMap()
const TEXT_ESC = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '\u00a0': '&nbsp;' }
// Elements whose markup is their start tag, their children's and their end tag,
// and whose shallow copy does nothing (no loading, no raw text inside).
const SPLIT = new Set(['p', 'div', 'span', 'b', 'i', 'u', 's', 'strong', 'em', 'mark', 'sub', 'sup', 'font', 'a', 'code',
  'blockquote', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'ul', 'ol', 'li', 'table', 'thead', 'tbody', 'tfoot', 'tr',
  'td', 'th', 'figure', 'figcaption', 'section', 'article', 'label'])
const surfaceWatch = new MutationObserver(recs => forgetPieces(recs))
surfaceWatch.observe(NOTE_SURFACE, { childList: true, subtree: true, characterData: true, attributes: true })

function forgetPieces(recs) {
  for (const r of recs) {
    for (let n = r.target; n && n !== NOTE_SURFACE; n = n.parentNode) PIECES.delete(n)
    // A node put back may have changed while it was out of the surface, unseen.
    for (const n of r.addedNodes) {
      PIECES.delete(n)
      if (n.nodeType === Node.ELEMENT_NODE) for (const e of n.querySelectorAll('*')) PIECES.delete(e)
    }
  }
}

function pieceOf(n) {
  if (n.nodeType === Node.TEXT_NODE) return n.data.replace(/[&<>\u00a0]/g, c => TEXT_ESC[c])
  if (n.nodeType === Node.COMMENT_NODE) return '<!--' + n.data + '-->'
  if (n.nodeType !== Node.ELEMENT_NODE) return ''
  let s = PIECES.get(n)
  if (s !== undefined) return s
  const shell = n.firstChild && n.namespaceURI === 'http://www.w3.org/1999/xhtml' && SPLIT.has(n.localName) &&
    n.cloneNode(false).outerHTML
  const end = shell && shell.lastIndexOf('</')
  if (shell && end > 0) {
    s = shell.slice(0, end)
    for (const c of n.childNodes) s += pieceOf(c)
    s += shell.slice(end)
  } else {
    s = n.outerHTML
  }
  PIECES.set(n, s)
  return s
}

// Equal to the surface's innerHTML, at any moment.
function noteMarkup() {
  forgetPieces(surfaceWatch.takeRecords())
  let s = ''
  for (const n of NOTE_SURFACE.childNodes) s += pieceOf(n)
  return s
}
