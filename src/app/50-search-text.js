// ---- Searching notes by their visible text ----

const TEXT_CACHE = new WeakMap()
// Entity names come from note markup: a Map, so "constructor" is just another unknown name.
const NAMED = new Map([['amp', '&'], ['lt', '<'], ['gt', '>'], ['quot', '"'], ['apos', "'"], ['nbsp', ' ']])
const BLOCK_TAGS = new Set(('address article aside blockquote br dd div dl dt figcaption figure h1 h2 h3 h4 h5 h6 ' +
  'hr li ol p pre section table tbody td tfoot th thead tr ul').split(' '))
const HIDDEN_TAGS = new Set(['script', 'style', 'title'])
const TAG_START = /[A-Za-z/!?]/

function decodeEntity(all, name) {
  if (name[0] === '#') {
    const code = name[1] === 'x' || name[1] === 'X' ? parseInt(name.slice(2), 16) : parseInt(name.slice(1), 10)
    return code > 0 && code <= 0x10ffff ? String.fromCodePoint(code) : all
  }
  if (!NAMED.has(name)) {
    const box = document.createElement('textarea')
    box.innerHTML = all
    NAMED.set(name, box.value)
  }
  return NAMED.get(name)
}

// Where the tag opened at `lt` ends (the index after its '>'), quoted attribute
// values skipped; the text's length when it never ends, as a browser drops it.
function tagEnd(html, lt) {
  let i = lt + 1
  let afterEq = false
  for (; i < html.length; i++) {
    const c = html[i]
    if (c === '>') return i + 1
    if ((c === '"' || c === "'") && afterEq) {
      const q = html.indexOf(c, i + 1)
      if (q < 0) return html.length
      i = q
      afterEq = false
    } else if (c === '=') {
      afterEq = true
    } else if (c !== ' ' && c !== '\t' && c !== '\n' && c !== '\r') {
      afterEq = false
    }
  }
  return html.length
}

// Text a reader sees, from the stored markup: no tag names, attributes or picture data.
// One pass from left to right, each character read a bounded number of times:
// note markup from outside may hold any run of unclosed tags.
function htmlText(html) {
  const out = []
  let i = 0
  while (i < html.length) {
    const lt = html.indexOf('<', i)
    if (lt < 0) { out.push(html.slice(i)); break }
    out.push(html.slice(i, lt))
    if (!TAG_START.test(html[lt + 1] || '')) { out.push('<'); i = lt + 1; continue }
    if (html.startsWith('<!--', lt)) {
      const end = html.indexOf('-->', lt + 4)
      out.push(' ')
      i = end < 0 ? html.length : end + 3
      continue
    }
    i = tagEnd(html, lt)
    const name = /^<\/?([A-Za-z][A-Za-z0-9]*)/.exec(html.slice(lt, lt + 16))?.[1].toLowerCase() || ''
    if (HIDDEN_TAGS.has(name) && html[lt + 1] !== '/') {
      const close = new RegExp('</' + name + '\\s*>', 'gi')
      close.lastIndex = i
      i = close.exec(html) ? close.lastIndex : html.length
      out.push(' ')
    } else if (BLOCK_TAGS.has(name)) {
      out.push(' ')
    }
  }
  return out.join('')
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
