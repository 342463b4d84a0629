// Pasted and dropped markup: cleaned inert before it enters a note.

// Markup from other programs (paste, drop) keeps only inert formatting.
const PASTE_TAGS = new Set(('a abbr b big blockquote br caption cite code col colgroup dd del dfn div dl dt em ' +
  'figcaption figure font h1 h2 h3 h4 h5 h6 hr i img ins kbd li mark ol p pre q s samp small span strike ' +
  'strong sub sup table tbody td tfoot th thead tr tt u ul').split(' '))
const PASTE_SVG = new Set(('svg g path rect circle ellipse line polyline polygon text tspan title desc defs ' +
  'lineargradient radialgradient stop clippath').split(' '))
// Dropped with everything inside; any other unknown element is unwrapped and keeps its text.
const PASTE_DROP = new Set(('script style template noscript iframe frame frameset object embed applet head ' +
  'title meta link base form input button select textarea option optgroup datalist audio video source ' +
  'track canvas map area math portal slot foreignobject use image animate animatemotion animatetransform ' +
  'set feimage').split(' '))
const PASTE_ATTRS = new Set(('align alt class color colspan dir face height lang rowspan size span start ' +
  'style title type valign width href src').split(' '))
// Only the data attributes of figures, formulas and aligned objects: the page's own
// (data-i, data-e, data-n…) would make pasted text a control or have it rewritten.
const PASTE_DATA = new Set(['data-k', 'data-j', 'data-tex', 'data-al'])
const PASTE_SVG_ATTRS = new Set(('class d x y x1 y1 x2 y2 cx cy r rx ry width height points fill stroke ' +
  'stroke-width stroke-dasharray stroke-linecap stroke-linejoin stroke-opacity fill-opacity opacity ' +
  'transform viewbox preserveaspectratio font-size font-family font-weight font-style text-anchor ' +
  'dominant-baseline dx dy offset stop-color stop-opacity xmlns style').split(' '))
// Classes the editor's own markup carries: code blocks and their tokens, tables,
// figures and formulas. Any other would pick up one of the page's own rules.
const NOTE_CLASSES = new Set(['code', 'tc', 'ts', 'tn', 'tk', 'tb', 'fig', 'mf', 'mfd'])
// Style a note needs: colours, type, text decoration and alignment, spacing, the
// size of pictures, figures and table columns, table borders. Nothing that
// places a box elsewhere (position, inset, z-index, transform) or loads a file.
const NOTE_STYLE_RE = new RegExp('^(?:color|background-color|font-(?:family|size|weight|style)|' +
  'text-decoration(?:-(?:line|style|color|thickness))?|text-align|vertical-align|(?:margin|padding)(?:-(?:top|right|bottom|left))?|' +
  'width|height|border-collapse|border(?:-(?:top|right|bottom|left))?(?:-(?:width|style|color))?)$')
// Markup carrying what plain text cannot: pasted as markup even when its text looks like code.
const RICH_MARKUP_RE = /<(?:img|svg|table|hr)\b|<a\s[^>]*href|\sdata-(?:k|j|tex)\s*=/i
const LINE_BLOCKS = 'p, div, li, h1, h2, h3, h4, h5, h6, blockquote, pre, td, th'
// "example.org:8080/x" is a host and port, though it parses as the scheme "example.org:".
const HOST_PORT_RE = /^(?:localhost|[^\s:/@]*\.[^\s:/@]*):\d+(?:[/?#]|$)/i

// Set on dragstart inside the surface: moving the note's own text is left to the web view.
let dragOwn = false

function pasteUrl(v, img) {
  v = v.trim()
  // Every picture type the editor inserts, SVG included: shown through img, an SVG runs no script.
  if (img) return /^data:image\/[a-z0-9.+-]+[;,]/i.test(v) ? v : null
  if (v.startsWith('#')) return v
  return linkUrl(v) ? v : null
}

function cleanPasteNode(n, inSvg) {
  for (const c of [...n.childNodes]) {
    if (c.nodeType === Node.TEXT_NODE) continue
    if (c.nodeType !== Node.ELEMENT_NODE) { c.remove(); continue }
    const tag = c.localName.toLowerCase()
    const svg = inSvg || tag === 'svg'
    if (PASTE_DROP.has(tag)) { c.remove(); continue }
    if (!(svg ? PASTE_SVG : PASTE_TAGS).has(tag)) {
      cleanPasteNode(c, inSvg)
      c.replaceWith(...c.childNodes)
      continue
    }
    for (const a of [...c.attributes]) {
      const name = a.name.toLowerCase()
      let keep = svg ? PASTE_SVG_ATTRS.has(name) : (PASTE_ATTRS.has(name) || PASTE_DATA.has(name))
      if (keep && name === 'href') keep = tag === 'a' && pasteUrl(a.value, false) !== null
      if (keep && name === 'src') keep = tag === 'img' && pasteUrl(a.value, true) !== null
      if (name === 'contenteditable' && a.value === 'false') keep = true
      if (!keep) c.removeAttribute(a.name)
    }
    // A shape inside a drawing is no box of its own: its style only paints it.
    if (inSvg) {
      if (/url\s*\(|expression\s*\(|@import/i.test(c.getAttribute('style') || '')) c.removeAttribute('style')
    } else if (c.hasAttribute('style')) {
      keepNoteStyle(c)
    }
    // Inside a drawing, classes only style its own shapes.
    if (c.hasAttribute('class') && !inSvg) {
      const kept = [...c.classList].filter(k => NOTE_CLASSES.has(k))
      if (kept.length) c.setAttribute('class', kept.join(' '))
      else c.removeAttribute('class')
    }
    if (tag === 'img' && !c.hasAttribute('src')) { c.remove(); continue }
    cleanPasteNode(c, svg)
  }
}

// The element's inline style cut down to the properties a note needs, read
// through the style parser so that comments and escapes cannot hide a property.
function keepNoteStyle(el) {
  const st = el.style
  const out = el.ownerDocument.createElement('span').style
  for (let i = 0; st && i < st.length; i++) {
    const p = st[i], v = st.getPropertyValue(p)
    if (NOTE_STYLE_RE.test(p) && !/url\s*\(|expression\s*\(|image-set|var\s*\(/i.test(v)) out.setProperty(p, v)
  }
  if (out.length) el.setAttribute('style', out.cssText)
  else el.removeAttribute('style')
}

// Parsed inert: nothing in the markup runs or loads while it is cleaned.
// '' when nothing visible is left (a formula, a remote picture). Note markup
// from outside (restore, imports) goes through it before it enters the database.
function cleanPaste(html) {
  const doc = new DOMParser().parseFromString(html, 'text/html')
  cleanPasteNode(doc.body, false)
  return doc.body.textContent.trim() || doc.body.querySelector('img, svg, hr') ? doc.body.innerHTML : ''
}

// Markup cleaned down to nothing would paste nothing and swallow the selection: its plain text goes in instead.
function insertOutside(html, text) {
  const clean = cleanPaste(html)
  // An emptied heading (after cutting a whole note) would swallow every pasted block into itself.
  if (clean && emptyBlockAtCaret()) document.execCommand('formatBlock', false, 'p')
  if (clean) x('insertHTML', clean)
  else if (text) x('insertText', text)
}

function emptyBlockAtCaret() {
  const s = getSelection()
  if (!s.rangeCount || !s.isCollapsed) return false
  const n = s.getRangeAt(0).startContainer
  const block = (n.nodeType === Node.ELEMENT_NODE ? n : n.parentElement).closest('h1, h2, h3, h4, h5, h6, blockquote, pre')
  return !!block && $ed.contains(block) && block !== $ed && !block.textContent.trim() && !block.querySelector('img, svg, hr, table')
}

// The web view merges the first line of a block inserted into a non-empty line with
// that line: the code block then starts on a line of its own.
function pasteCode(text) {
  $ed.focus()
  const s = getSelection()
  const n = s.rangeCount ? s.getRangeAt(0).startContainer : $ed
  const el = n.nodeType === Node.ELEMENT_NODE ? n : n.parentElement
  const line = el.closest(LINE_BLOCKS)
  const blk = line && $ed.contains(line) ? line : $ed
  if (!s.isCollapsed || blk.textContent.trim() || blk.querySelector('img, figure, .mf')) document.execCommand('insertParagraph')
  x('insertHTML', '<pre class="code">' + tok(text) + '</pre><br>')
}

function firstPic(dt) {
  return [...(dt ? dt.files : [])].find(f => f.type.startsWith('image')) || null
}

function pasteNote(e) {
  const dt = e.clipboardData
  if (!dt || !cur_()) return
  const pic = firstPic(dt)
  if (pic) {
    e.preventDefault()
    img(pic)
    return
  }
  const text = dt.getData('text/plain')
  const html = dt.getData('text/html')
  // A copied note with a code block and pictures, tables or links must keep them all.
  if (isCode(text) && !RICH_MARKUP_RE.test(html)) {
    e.preventDefault()
    pasteCode(text)
    return
  }
  if (html) {
    e.preventDefault()
    insertOutside(html, text)
  }
}

function dropNote(e) {
  const dt = e.dataTransfer
  if (dragOwn || !dt || !cur_()) return
  const pic = firstPic(dt)
  const html = dt.getData('text/html')
  if (!pic && !html) return
  e.preventDefault()
  const r = document.caretRangeFromPoint(e.clientX, e.clientY)
  if (r && $ed.contains(r.startContainer)) {
    const s = getSelection()
    s.removeAllRanges()
    s.addRange(r)
  }
  if (pic) img(pic)
  else insertOutside(html, dt.getData('text/plain'))
}
