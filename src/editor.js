// editor.js: the rich-text editor core: both toolbars of the note pane, the editor
// command `x` with the tables CMD (data-c) and E (data-e), links, the word counter,
// pasting (pictures, coloured code, cleaned markup), picture insertion `img`,
// printing and deleting the open note.
// Uses app.js ($, db, cur, cur_, save, touch, open, t, addL, toast, ask, askText, open_, linkUrl,
// tour, clicks, extend). Extends `open` to refresh the word counter and `cmd` with the
// data-c commands. Declares `img` and `exp`, which later scripts may extend.

const FONTS = ['Segoe UI', 'Times New Roman', 'Arial', 'Calibri', 'Cambria', 'Georgia', 'Verdana', 'Tahoma',
  'Trebuchet MS', 'Garamond', 'Palatino Linotype', 'Book Antiqua', 'Century Gothic', 'Courier New', 'Consolas',
  'Lucida Console', 'Comic Sans MS', 'Impact']

const CODE_KW = ['const', 'let', 'var', 'function', 'return', 'if', 'else', 'for', 'while', 'class', 'import', 'from',
  'export', 'def', 'in', 'new', 'async', 'await', 'try', 'catch', 'fn', 'pub', 'struct', 'impl', 'use', 'true',
  'false', 'null', 'None', 'self', 'this', 'print']

// One pass over escaped source: the first alternative matching at a position wins.
const TOK_RE = new RegExp([
  String.raw`(\/\/.*|#.*|\/\*[\s\S]*?\*\/)`,
  String.raw`("(?:\\.|[^"\\\n])*"|'(?:\\.|[^'\\\n])*'|` + '`[^`]*`)',
  String.raw`(\b\d+(?:\.\d+)?\b)`,
  String.raw`(\b(?:` + CODE_KW.join('|') + String.raw`)\b)`,
].join('|'), 'g')
const TOK_CLS = ['tc', 'ts', 'tn', 'tk']

const CODE_ESC = { '&': '&amp;', '<': '&lt;', '>': '&gt;' }
const CODE_MARK_RE = /[{}();<>]|=>|\bdef |\bfunction\b|\bimport /g

// Pictures are stored inline in the database, so big ones are re-encoded.
const PIC_MAX = 350000
const PIC_W = 1600

// First toolbar, keyed by data-c; the shell runs these only with an open note, except print.
const CMD = {
  bold: () => x('bold'),
  italic: () => x('italic'),
  underline: () => x('underline'),
  hl: () => x('hiliteColor', '#fde047'),
  mono: () => x('fontName', 'Consolas'),
  sm: () => sizeStep(-1),
  lg: () => sizeStep(1),
  img: () => $('#file').click(),
  print: () => printNote(),
  del: () => delNote(),
}

// The editor command table, keyed by data-e. Later scripts add share, table, find,
// math, chart, draw and lang.
const E = {
  h1: () => x('formatBlock', 'h1'),
  h2: () => x('formatBlock', 'h2'),
  p: () => x('formatBlock', 'p'),
  ul: () => x('insertUnorderedList'),
  ol: () => x('insertOrderedList'),
  check: () => x('insertHTML', '☐&nbsp;'),
  quote: () => x('formatBlock', 'blockquote'),
  left: () => x('justifyLeft'),
  center: () => x('justifyCenter'),
  right: () => x('justifyRight'),
  just: () => x('justifyFull'),
  link: () => linkAsk(),
  strike: () => x('strikeThrough'),
  hr: () => x('insertHorizontalRule'),
  undo: () => x('undo'),
  redo: () => x('redo'),
  clear: () => x('removeFormat'),
  tour: () => tour(),
}

const BAR1_HTML =
  '<button data-c="bold"><b>B</b></button>' +
  '<button data-c="italic"><i>I</i></button>' +
  '<button data-c="underline"><u>U</u></button>' +
  '<button data-c="hl">▮</button>' +
  '<button data-c="mono" class="mono">{ }</button>' +
  '<select id="font"></select>' +
  '<button data-c="sm">A−</button>' +
  '<button data-c="lg">A+</button>' +
  '<button data-c="img">🖼</button>' +
  '<input type="file" id="file" accept="image/*" hidden>' +
  '<button data-c="print">🖨</button>' +
  '<select id="exp"><option value="">⭳ Export</option><option>docx</option><option>pdf</option>' +
  '<option>md</option><option>txt</option></select>' +
  '<button data-e="share">📤</button>' +
  '<button data-c="del">🗑</button>'

const BAR2_HTML =
  '<button data-e="h1">H1</button>' +
  '<button data-e="h2">H2</button>' +
  '<button data-e="p">¶</button>' +
  '<button data-e="ul">•</button>' +
  '<button data-e="ol">1.</button>' +
  '<button data-e="check">☐</button>' +
  '<button data-e="quote">❝</button>' +
  '<button data-e="left">⇤</button>' +
  '<button data-e="center">↔</button>' +
  '<button data-e="right">⇥</button>' +
  '<button data-e="just">☰</button>' +
  '<button data-e="link">🔗</button>' +
  '<button data-e="strike"><s>S</s></button>' +
  '<button data-e="table">▦</button>' +
  '<button data-e="hr">—</button>' +
  '<input type="color" id="col" value="#4f46e5">' +
  '<button data-e="undo">↶</button>' +
  '<button data-e="redo">↷</button>' +
  '<button data-e="clear">⌧</button>' +
  '<button data-e="find">🔎</button>' +
  '<button data-e="math">∑</button>' +
  '<button data-e="chart">📊</button>' +
  '<button data-e="draw">✎</button>' +
  '<button data-e="lang" id="lgc">🌐</button>' +
  '<span id="wc"></span>'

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
// Markup carrying what plain text cannot: pasted as markup even when its text looks like code.
const RICH_MARKUP_RE = /<(?:img|svg|table|hr)\b|<a\s[^>]*href|\sdata-(?:k|j|tex)\s*=/i
const LINE_BLOCKS = 'p, div, li, h1, h2, h3, h4, h5, h6, blockquote, pre, td, th'
// "example.org:8080/x" is a host and port, though it parses as the scheme "example.org:".
const HOST_PORT_RE = /^(?:localhost|[^\s:/@]*\.[^\s:/@]*):\d+(?:[/?#]|$)/i

const $ed = $('#ed')
const $bar1 = $('#bar1')
const $bar2 = $('#bar2')

// Set on dragstart inside the surface: moving the note's own text is left to the web view.
let dragOwn = false
let wcTimer = 0

// Editor commands

function x(name, val) {
  $ed.focus()
  document.execCommand(name, false, val === undefined ? null : val)
  touch()
}

// Export of the open note by kind ("docx", "pdf", "md", "txt"); the document writers extend it.
function exp(kind) {}

async function delNote() {
  const n = cur_()
  if (!n || !(await ask(t('confirm')))) return
  const i = db.notes.indexOf(n)
  if (i >= 0) db.notes.splice(i, 1)
  save()
  if (cur === n.id) open(null)
}

function sizeStep(d) {
  const n = parseInt(document.queryCommandValue('fontSize'), 10)
  const s = Number.isNaN(n) ? 3 : n
  x('fontSize', String(Math.min(7, Math.max(1, s + d))))
}

// Links

// An address without a scheme is taken as a web address (or a mail address when it has an @).
function linkHref(s) {
  s = s.trim()
  if (!s) return ''
  if (!/^[a-z][a-z0-9+.-]*:/i.test(s) || HOST_PORT_RE.test(s)) s = (/^[^\s@/]+@[^\s@/]+\.[^\s@/]+$/.test(s) ? 'mailto:' : 'https://') + s
  return linkUrl(s) ? s : null
}

// The prompt takes the focus: the note's selection is put back before the link is made.
async function linkAsk() {
  const id = cur
  const s = getSelection()
  const r = s.rangeCount && $ed.contains(s.getRangeAt(0).commonAncestorContainer) ? s.getRangeAt(0).cloneRange() : null
  const a = await askText('URL')
  if (!a || !a.trim() || cur !== id) return
  const href = linkHref(a)
  if (!href) return toast(t('badurl'))
  $ed.focus()
  if (r) {
    s.removeAllRanges()
    s.addRange(r)
  }
  x('createLink', href)
}

// A link in a note never navigates the page; it opens outside at once.
function linkClick(a, ev) {
  ev.preventDefault()
  if (a.href) open_(a.href)
}

// Word counter

function wordCount() {
  const s = $ed.innerText.trim()
  return s ? s.split(/\s+/).length : 0
}

function showWords() {
  $('#wc').textContent = cur_() ? wordCount() + ' ' + t('words') : ''
}

// Measuring the visible text lays the page out: on a long note it waits for a pause in typing.
function wcLater() {
  clearTimeout(wcTimer)
  if ($ed.textContent.length < 50000) showWords()
  else wcTimer = setTimeout(showWords, 300)
}

// Source code

function isCode(s) {
  return /[\r\n]/.test(s) && (s.match(CODE_MARK_RE) || []).length >= 4
}

// Only "&", "<" and ">" are escaped: the string pattern needs the quotes as typed.
function tok(s) {
  return s.replace(/[&<>]/g, c => CODE_ESC[c]).replace(TOK_RE, (m, ...g) => {
    const i = g.findIndex((v, k) => k < 4 && v !== undefined)
    return '<span class="' + TOK_CLS[i] + '">' + m + '</span>'
  })
}

// Pictures

function readDataUrl(file) {
  return new Promise((resolve, reject) => {
    const r = new FileReader()
    r.onload = () => resolve(r.result)
    r.onerror = () => reject(r.error)
    r.readAsDataURL(file)
  })
}

// The JPEG data URL of a picture at most PIC_W wide on white, or null when it cannot be decoded.
async function shrinkPic(url) {
  const im = new Image()
  im.src = url
  try {
    await im.decode()
  } catch {
    return null
  }
  const k = Math.min(1, PIC_W / im.naturalWidth)
  const w = Math.trunc(im.naturalWidth * k), h = Math.trunc(im.naturalHeight * k)
  if (!w || !h) return null
  const c = document.createElement('canvas')
  c.width = w
  c.height = h
  const g = c.getContext('2d')
  g.fillStyle = '#fff'
  g.fillRect(0, 0, w, h)
  g.drawImage(im, 0, 0, w, h)
  return c.toDataURL('image/jpeg', 0.85)
}

async function img(file) {
  const id = cur
  if (!id) return
  let url
  try {
    url = await readDataUrl(file)
  } catch {
    return
  }
  if (file.size >= PIC_MAX && file.type !== 'image/gif' && file.type !== 'image/svg+xml') url = await shrinkPic(url)
  // The reading and decoding are asynchronous: the note may have been closed or changed meanwhile.
  if (url && cur === id) x('insertImage', url)
}

// Pasted and dropped markup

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
      if (keep && name === 'style') keep = !/url\s*\(|expression\s*\(|@import/i.test(a.value)
      if (name === 'contenteditable' && a.value === 'false') keep = true
      if (!keep) c.removeAttribute(a.name)
    }
    // Pressing inside a "nofocus" element could never place the caret there.
    if (c.classList.contains('nofocus')) {
      c.classList.remove('nofocus')
      if (!c.classList.length) c.removeAttribute('class')
    }
    if (tag === 'img' && !c.hasAttribute('src')) { c.remove(); continue }
    cleanPasteNode(c, svg)
  }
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

// Runs a second-toolbar command: only with an open note, except the tutorial.
function runEdit(name, el, ev) {
  const f = E[name]
  if (typeof f !== 'function' || (!cur_() && name !== 'tour')) return
  return f(el, ev)
}

// Toolbars

function buildBars() {
  $bar1.innerHTML = BAR1_HTML
  $bar2.innerHTML = BAR2_HTML
  const font = $('#font')
  for (const f of FONTS) {
    const o = document.createElement('option')
    o.textContent = f
    o.style.fontFamily = `"${f}"`
    font.append(o)
  }
  for (const b of [$bar1, $bar2]) {
    // Pressing a button must leave the focus and the selection in the note.
    b.addEventListener('mousedown', e => { if (e.target.closest('button')) e.preventDefault() })
  }
  font.addEventListener('change', () => { if (cur_()) x('fontName', font.value) })
  const col = $('#col')
  col.addEventListener('input', () => { if (cur_()) x('foreColor', col.value) })
  // The export itself arrives with the document writers.
  const sel = $('#exp')
  sel.addEventListener('change', () => {
    const k = sel.value
    sel.value = ''
    if (k) exp(k)
  })
  const file = $('#file')
  file.addEventListener('change', () => {
    const f = file.files[0]
    file.value = ''
    if (f) img(f)
  })
}

extend('cmd', base => function (name, el, ev) {
  const f = Object.hasOwn(CMD, name) ? CMD[name] : null
  return f ? f(el, ev) : base(name, el, ev)
})

// Markup that could reach outside the note (a style sheet, our ids, our texts'
// data-i) is cleaned before it is shown; only what restore or an older version
// let in carries it, never what the editor made.
const FOREIGN_RE = /<(?:style|link|base|meta|script|template|iframe|object|embed|form|dialog)\b|\s(?:id|popover|autofocus|data-i)\s*=/i

// The counter follows the note that is open, not the one typed in last.
extend('open', base => function (id) {
  const n = db.notes.find(n => n.id === id)
  if (n && typeof n.html === 'string' && FOREIGN_RE.test(n.html)) n.html = cleanPaste(n.html)
  base(id)
  wcLater()
})

addL({
  badurl: ['Links can only open web, e-mail or phone addresses', 'Un lien ne peut ouvrir qu’une adresse web, e-mail ou de téléphone'],
})

buildBars()
$ed.addEventListener('input', () => wcLater())
$ed.addEventListener('paste', pasteNote)
$ed.addEventListener('dragstart', () => { dragOwn = true })
$ed.addEventListener('dragend', () => { dragOwn = false })
$ed.addEventListener('drop', dropNote)

clicks('editor', [
  ['[data-e]', (el, ev) => runEdit(el.dataset.e, el, ev)],
  ['#ed a', (el, ev) => linkClick(el, ev), { inNote: true }],
])

render()
