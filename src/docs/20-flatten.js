// Flattening a note for the document writers: `blocks` turns the editing
// surface into text lines, pictures and tables; `rast` turns a picture or an
// inline drawing into JPEG bytes; `loadImg` and `dec` serve them and others.
//
// Blocks: {t, z?, b?, al?} a text line (al: "left", "center", "right" or
// "justify"); {i: {w, h, b, dw, al}} a picture (al: "l", "c", "r" or "");
// {tb: [[cell text, ...], ...]} a table. The list returned by `blocks` also
// carries `lost`, the number of pictures that could not be rasterised and
// stand as "[image]"; exports tell the user with `warnLost`.

const FLAT_BLOCKS = new Set(['div', 'p', 'h1', 'h2', 'h3', 'li', 'tr', 'blockquote', 'pre', 'ul', 'ol', 'table', 'hr'])
const FLAT_HEAD = new Map([['h1', 18], ['h2', 14], ['h3', 12]])
// The writers know four alignments; the logical ones of a left-to-right note map onto them.
const FLAT_ALIGN = new Map([['left', 'left'], ['start', 'left'], ['-webkit-left', 'left'], ['center', 'center'],
  ['-webkit-center', 'center'], ['right', 'right'], ['end', 'right'], ['-webkit-right', 'right'], ['justify', 'justify']])
const FLAT_PIC_ALIGN = new Set(['l', 'c', 'r'])
const FLAT_SVG_NS = 'http://www.w3.org/2000/svg'
// Longer side of a raster: a picture of any size must not exhaust the page's memory.
const RAST_MAX = 4096
const RAST_W = 600
const RAST_H = 400
const RAST_Q = 0.9

// Character references are decoded by the browser's own parser, on text that can hold no markup
// (textContent: the value would turn a decoded carriage return into a line feed).
const DEC_BOX = document.implementation.createHTMLDocument('').createElement('textarea')
const DEC_REF = /&(?:#[0-9a-zA-Z]*;?|[A-Za-z][A-Za-z0-9]*;?)/g
const DEC_CACHE = new Map()

function dec(s) {
  s = String(s)
  if (!s.includes('&')) return s
  return s.replace(DEC_REF, ref => {
    let v = DEC_CACHE.get(ref)
    if (v === undefined) {
      DEC_BOX.innerHTML = ref
      v = DEC_BOX.textContent
      if (DEC_CACHE.size > 4096) DEC_CACHE.clear()
      DEC_CACHE.set(ref, v)
    }
    return v
  })
}

// Half a surrogate pair (pasted from broken sources) has no UTF-8 form: it becomes U+FFFD.
function wellFormed(s) {
  return s.toWellFormed ? s.toWellFormed() : s.replace(/[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g, '\uFFFD')
}

function loadImg(url) {
  return new Promise((resolve, reject) => {
    const im = new Image()
    im.onload = () => resolve(im)
    im.onerror = () => reject(new Error('The picture could not be loaded'))
    im.src = url
  })
}

// What `rast` needs of a picture, read at once: the walk must describe one moment of the note.
function picSource(el, root = document.documentElement) {
  let src
  if (el.localName === 'img') {
    src = el.currentSrc || el.src
  } else {
    const c = el.cloneNode(true)
    c.setAttribute('xmlns', FLAT_SVG_NS)
    src = 'data:image/svg+xml;charset=utf-8,' + encodeURIComponent(wellFormed(new XMLSerializer().serializeToString(c)))
  }
  const holder = el.closest('[data-al]')
  const al = holder && root.contains(holder) ? holder.getAttribute('data-al') : ''
  return {
    src,
    el,
    aw: sizeAttr(el, 'width'),
    ah: sizeAttr(el, 'height'),
    dw: el.getBoundingClientRect().width,
    al: FLAT_PIC_ALIGN.has(al) ? al : '',
  }
}

function sizeAttr(el, name) {
  const v = parseFloat(el.getAttribute(name))
  return v > 0 && v < Infinity ? v : 0
}

// A picture still showing what it showed when the walk read it is drawn as it is,
// already decoded; any other is loaded again from the address the walk read.
function shownPicture(p) {
  const el = p.el
  return el && el.localName === 'img' && el.complete && el.naturalWidth > 0 && (el.currentSrc || el.src) === p.src ? el : null
}

async function rasterOf(p) {
  let im = shownPicture(p)
  if (!im) {
    im = await loadImg(p.src)
    // Decoded off the main thread where the engine can; SVG is drawn, not decoded.
    if (!/^data:image\/svg/i.test(p.src)) await im.decode().catch(() => {})
  }
  const kept = keptJpeg(p, im)
  if (kept) return kept
  let w = im.naturalWidth || p.aw || RAST_W
  let h = im.naturalHeight || p.ah || RAST_H
  const k = Math.min(1, RAST_MAX / Math.max(w, h))
  w = Math.max(1, Math.round(w * k))
  h = Math.max(1, Math.round(h * k))
  const c = document.createElement('canvas')
  c.width = w
  c.height = h
  try {
    const g = c.getContext('2d')
    if (!g) throw new Error('No canvas to draw the picture on')
    g.fillStyle = '#fff'
    g.fillRect(0, 0, w, h)
    g.drawImage(im, 0, 0, w, h)
    const blob = await new Promise(resolve => c.toBlob(resolve, 'image/jpeg', RAST_Q))
    const b = blob ? new Uint8Array(await blob.arrayBuffer()) : new Uint8Array(0)
    // An engine that cannot encode JPEG answers with PNG, and an oversized canvas with nothing.
    if (b.length < 4 || b[0] !== 0xFF || b[1] !== 0xD8) throw new Error('The picture could not be converted')
    return { w, h, b, dw: p.dw || w, al: p.al }
  } finally {
    c.width = c.height = 0
  }
}

function rast(el) {
  return Promise.resolve().then(() => rasterOf(picSource(el)))
}

// Rows of a table (head, body and foot, in document order), not those of tables nested in cells.
function tableRows(table) {
  const rows = table.querySelectorAll(':scope > tr, :scope > thead > tr, :scope > tbody > tr, :scope > tfoot > tr')
  return [...rows].map(r => [...r.cells].map(c => c.innerText.replace(/\u00a0/g, ' ').trim()))
}

// One synchronous pass over the surface: text, tables and each picture's source, size and
// alignment are read at the same moment; pictures are given as {pic} to be rasterised later
// ({pic: null} when not even that could be read).
function walkNote(root, raster) {
  const out = []
  let line = ''
  let style = null
  // The line ends with a space that collapsing white space put there.
  let soft = false
  let pre = 0
  const olAt = new Map()

  const flush = force => {
    if (soft) line = line.slice(0, -1)
    if (force || /\S/.test(line)) out.push(Object.assign({ t: line.replace(/\u00a0/g, ' ') }, style))
    line = ''
    style = null
    soft = false
  }
  const text = s => {
    if (pre) {
      line += s
      soft = false
      return
    }
    // As a browser shows it: runs of white space outside preformatted text are one space.
    s = s.replace(/[ \t\n\r\f]+/g, ' ')
    if (s[0] === ' ' && (line === '' || line.endsWith(' '))) s = s.slice(1)
    if (!s) return
    line += s
    soft = s.endsWith(' ')
  }
  const place = n => {
    const el = n.localName === 'img' || n.localName === 'svg' ? n : n.querySelector('svg')
    if (!raster || !el) return out.push({ t: '[image]' })
    // A picture that cannot even be described is lost, not the export.
    try { out.push({ pic: picSource(el, root) }) } catch { out.push({ pic: null }) }
  }
  const itemMark = li => {
    const p = li.parentElement
    if (!p || p.localName !== 'ol') return '• '
    let seen = olAt.get(p)
    if (!seen) seen = { el: p.firstElementChild, at: 1 }
    while (seen.el && seen.el !== li) { seen.el = seen.el.nextElementSibling; seen.at++ }
    olAt.set(p, seen)
    return seen.at + '. '
  }

  // True when the element's children are to be walked (then `leave` runs after them).
  const enter = n => {
    if (n.nodeType === Node.TEXT_NODE) { text(n.data); return false }
    if (n.nodeType !== Node.ELEMENT_NODE) return false
    const tag = n.localName
    const cls = n.classList
    if (tag === 'img' || tag === 'svg' || cls.contains('fig')) { flush(); place(n); return false }
    if (cls.contains('mf')) {
      line += '$' + (n.getAttribute('data-tex') || '') + '$'
      soft = false
      return false
    }
    if (tag === 'br') { flush(true); return false }
    if (tag === 'style' || tag === 'script') return false
    if (tag === 'table') { flush(); out.push({ tb: tableRows(n) }); return false }
    const block = FLAT_BLOCKS.has(tag)
    if (block) flush()
    if (tag === 'li') line = itemMark(n)
    if (FLAT_HEAD.has(tag)) style = { z: FLAT_HEAD.get(tag), b: 1 }
    if (tag === 'blockquote') line = '“'
    if (tag === 'pre') pre++
    const al = block && n.style ? FLAT_ALIGN.get(n.style.textAlign) : undefined
    if (al) style = Object.assign(style || {}, { al })
    return true
  }
  const leave = n => {
    const tag = n.localName
    if (tag === 'pre') pre--
    if (tag === 'blockquote') { line += '”'; soft = false }
    if (FLAT_BLOCKS.has(tag)) flush()
  }

  // Without recursion: markup from outside may nest deeper than the stack allows.
  let n = root.firstChild
  while (n) {
    if (enter(n)) {
      if (n.firstChild) { n = n.firstChild; continue }
      leave(n)
    }
    while (n !== root && !n.nextSibling) {
      n = n.parentNode
      if (n !== root) leave(n)
    }
    n = n === root ? null : n.nextSibling
  }
  flush()
  return out
}

async function blocks(root, raster = true) {
  const out = walkNote(root, raster)
  let lost = 0
  // In document order, one at a time: each picture's memory is let go before the next.
  for (let k = 0; k < out.length; k++) {
    if (!('pic' in out[k])) continue
    try {
      out[k] = { i: await rasterOf(out[k].pic) }
    } catch {
      out[k] = { t: '[image]' }
      lost++
    }
  }
  out.lost = lost
  return out
}

function warnLost(list) {
  if (list && list.lost) toast(t('imglost').replace('{n}', list.lost))
}

addL({
  imglost: ['{n} picture(s) could not be converted and were exported as “[image]”.',
    '{n} image(s) n’ont pas pu être converties et ont été exportées comme « [image] ».'],
})
