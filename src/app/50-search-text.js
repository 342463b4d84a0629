// ---- Searching notes by their visible text ----

const TEXT_CACHE = new WeakMap()
const NAMED = { amp: '&', lt: '<', gt: '>', quot: '"', apos: "'", nbsp: ' ' }
const BLOCK_TAG = /^<\/?(?:address|article|aside|blockquote|br|dd|div|dl|dt|figcaption|figure|h[1-6]|hr|li|ol|p|pre|section|table|tbody|td|tfoot|th|thead|tr|ul)\b/i

function decodeEntity(all, name) {
  if (name[0] === '#') {
    const code = name[1] === 'x' || name[1] === 'X' ? parseInt(name.slice(2), 16) : parseInt(name.slice(1), 10)
    return code > 0 && code <= 0x10ffff ? String.fromCodePoint(code) : all
  }
  if (!(name in NAMED)) {
    const box = document.createElement('textarea')
    box.innerHTML = all
    NAMED[name] = box.value
  }
  return NAMED[name]
}

// Text a reader sees, from the stored markup: no tag names, attributes or picture data.
function htmlText(html) {
  return html
    .replace(/<!--[\s\S]*?-->|<(script|style|title)\b[\s\S]*?<\/\1\s*>/gi, ' ')
    .replace(/<(?:[^>"']|"[^"]*"|'[^']*')*>/g, tag => BLOCK_TAG.test(tag) ? ' ' : '')
    .replace(/&(#[xX][0-9a-fA-F]+|#\d+|[a-zA-Z][a-zA-Z0-9]*);/g, decodeEntity)
    .replace(/\s+/g, ' ')
}

// The searched text of a note: its title followed by its visible text, in lower case.
function searchText(n) {
  const html = String(n.html || '')
  const title = String(n.title || '')
  let c = TEXT_CACHE.get(n)
  if (!c || c.html !== html) {
    c = { html, title: null, body: htmlText(html), text: '' }
    TEXT_CACHE.set(n, c)
  }
  if (c.title !== title) {
    c.title = title
    c.text = (title + c.body).toLowerCase()
  }
  return c.text
}

// Derives the texts ahead of the first search, a slice at a time between other work.
function warmSearch(from = 0) {
  const end = performance.now() + 8
  let i = from
  for (; i < db.notes.length && performance.now() < end; i++) searchText(db.notes[i])
  if (i < db.notes.length) setTimeout(() => warmSearch(i), 50)
}
