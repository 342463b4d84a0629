// ---- Book markup: paths, plain text and the allowlist sanitiser ----

const SVG_NS = 'http://www.w3.org/2000/svg'
const XLINK_NS = 'http://www.w3.org/1999/xlink'
const XHTML_NS = 'http://www.w3.org/1999/xhtml'
const MATHML_NS = 'http://www.w3.org/1998/Math/MathML'
// What a book's text needs. Anything else is unwrapped (its children stay)…
const KEEP_HTML = new Set(('a abbr address article aside b bdi bdo big blockquote br caption center cite code col ' +
  'colgroup dd del details dfn div dl dt em figcaption figure footer h1 h2 h3 h4 h5 h6 header hr i img ins kbd li ' +
  'main mark nav ol p pre q rp rt ruby s samp section small span strike strong sub summary sup table tbody td tfoot ' +
  'th thead time tr tt u ul var wbr').split(' '))
const KEEP_SVG = new Set(('svg g image path rect circle ellipse line polyline polygon text tspan title desc defs ' +
  'lineargradient radialgradient stop').split(' '))
// Presentation MathML, which the engine draws; annotations keep only their text.
const KEEP_MATH = new Set(('math mrow mi mn mo ms mtext mspace msup msub msubsup mfrac msqrt mroot mstyle merror ' +
  'mpadded mphantom mfenced menclose munder mover munderover mtable mtr mtd mlabeledtr mmultiscripts mprescripts ' +
  'none semantics annotation').split(' '))
const MATH_ATTRS = new Set(('display displaystyle mathvariant mathsize scriptlevel fence separator separators stretchy ' +
  'symmetric largeop movablelimits accent accentunder lspace rspace minsize maxsize form linethickness ' +
  'columnalign rowalign columnspan rowspan columnlines rowlines frame notation open close width height depth ' +
  'voffset encoding dir numalign denomalign bevelled').split(' '))
// …except these, which go with everything inside them.
const DROP = new Set(('script style link meta base title head iframe frame frameset object embed applet audio video ' +
  'source track canvas template noscript input button select textarea option optgroup datalist output picture ' +
  'foreignobject use animate animatemotion animatetransform set mpath filter pattern mask clippath ' +
  'marker symbol switch cursor font-face').split(' '))
const KEEP_ATTRS = new Set(('alt title lang dir colspan rowspan width height start type reversed value datetime abbr ' +
  'scope headers span recindex hidden').split(' '))
const SVG_ATTRS = new Set(('viewbox width height preserveaspectratio x y x1 y1 x2 y2 cx cy r rx ry d points fill ' +
  'stroke stroke-width stroke-linecap stroke-linejoin opacity fill-opacity stroke-opacity transform ' +
  'font-size font-family text-anchor offset stop-color stop-opacity gradientunits gradienttransform fill-rule ' +
  'version').split(' '))
// Ids from a book are prefixed so they can never stand in for the page's own (#toast, #dlg…).
const BOOK_ID = 'bk-'
const MAX_DEPTH = 200

function res(from, href) {
  try {
    const base = 'http://book.invalid/' + String(from).split('/').map(encodeURIComponent).join('/')
    const u = new URL(href, base)
    if (u.origin !== 'http://book.invalid') return null
    const p = u.pathname.slice(1)
    try { return decodeURIComponent(p) } catch { return p }
  } catch {
    return null
  }
}

function parseHtml(html) {
  return new DOMParser().parseFromString(String(html), 'text/html')
}

function textOf(html) {
  return parseHtml(html).body.textContent
}

// XHTML is read as XML so that <a id="x"/> stays empty; markup that is not
// well-formed falls back to the HTML parser, as browsers read tag soup. The
// loaders refuse books that declare entities; a section that still does is damaged.
function parseBook(html) {
  html = String(html)
  if (/^\s*(<\?xml|<!DOCTYPE html[^>]*xhtml|<html[^>]+xmlns=|<svg[\s>])/i.test(html)) {
    let d
    try { d = parseXml(html, 'application/xhtml+xml') } catch { throw damaged() }
    if (d) {
      const root = d.documentElement
      if (root.localName === 'svg') return [root]
      const body = root.getElementsByTagNameNS('*', 'body')[0]
      if (body) return [...body.childNodes]
    }
  }
  return [...parseHtml(html).body.childNodes]
}

// A reference the book may keep: `link` true for a's href (fragments, relative
// references, http, https, mailto), false for pictures (relative, data:image, blob:).
function safeRef(value, link) {
  // Browsers drop blanks and controls inside a URL: "java\tscript:" is still a scheme.
  // eslint-disable-next-line no-control-regex
  const v = String(value).replace(/[\u0000-\u0020\u007f]+/g, '')
  if (!v) return false
  if (v.startsWith('//') || v.startsWith('\\\\') || v.startsWith('/\\')) return false
  const m = /^([a-z][a-z0-9+.-]*):/i.exec(v)
  if (!m) return link || v[0] !== '#'
  const scheme = m[1].toLowerCase()
  if (link) return scheme === 'http' || scheme === 'https' || scheme === 'mailto'
  return scheme === 'blob' || (scheme === 'data' && /^data:image\//i.test(v))
}

function cleanAttrs(src, el, svg, math) {
  for (const a of src.attributes) {
    const name = a.name.toLowerCase(), local = a.localName.toLowerCase()
    if (name === 'id' || local === 'id' || (name === 'name' && el.localName === 'a')) {
      if (a.value && !el.hasAttribute('id')) el.setAttribute('id', BOOK_ID + a.value)
    } else if (local === 'href' && (el.localName === 'a' || el.localName === 'image')) {
      if (!safeRef(a.value, el.localName === 'a')) continue
      if (svg) el.setAttributeNS(XLINK_NS, 'xlink:href', a.value)
      else el.setAttribute('href', a.value)
    } else if (name === 'src' && el.localName === 'img') {
      if (safeRef(a.value, false)) el.setAttribute('src', a.value)
    } else if (name === 'xml:lang' || name === 'lang') {
      el.setAttribute('lang', a.value)
    } else if ((math ? MATH_ATTRS : svg ? SVG_ATTRS : KEEP_ATTRS).has(name)) {
      // Paint may point at another document: only the section's own fragments.
      if (/url\s*\(/i.test(a.value) && !/^\s*url\(\s*['"]?#[^)]*\)\s*$/i.test(a.value)) continue
      el.setAttribute(svg ? a.name : name, a.value)
    }
  }
}

function cleanInto(out, nodes, doc, depth) {
  for (const n of nodes) {
    if (n.nodeType === 3 || n.nodeType === 4) {
      out.append(doc.createTextNode(n.data))
      continue
    }
    if (n.nodeType !== 1) continue
    const name = n.localName.toLowerCase()
    // Other markup inside a formula (annotation-xml) is never shown.
    if (DROP.has(name) || name === 'annotation-xml') continue
    const svg = n.namespaceURI === SVG_NS, math = n.namespaceURI === MATHML_NS
    const keep = depth < MAX_DEPTH && (svg ? KEEP_SVG.has(name) : math ? KEEP_MATH.has(name)
      : KEEP_HTML.has(name) && (n.namespaceURI === XHTML_NS || n.namespaceURI === null))
    if (!keep) {
      if (depth < MAX_DEPTH) cleanInto(out, n.childNodes, doc, depth + 1)
      else out.append(doc.createTextNode(n.textContent))
      continue
    }
    const el = svg ? doc.createElementNS(SVG_NS, n.localName) : math ? doc.createElementNS(MATHML_NS, name)
      : doc.createElement(name)
    cleanAttrs(n, el, svg, math)
    out.append(el)
    cleanInto(el, n.childNodes, doc, depth + 1)
  }
}

// The section as an inert body holding only what the allowlist keeps.
function clean(html) {
  const doc = document.implementation.createHTMLDocument('')
  cleanInto(doc.body, parseBook(html), doc, 0)
  return doc.body
}

// Resolves the pictures of a section into object URLs (`keep` records them for
// revocation). Remote pictures are never fetched; a picture not resolved loses its source.
async function fixImgs(root, path, book = rd && rd.doc, keep = url => rd && rd.urls.push(url)) {
  const jobs = []
  for (const el of root.querySelectorAll('img, image')) {
    jobs.push((async () => {
      const svg = el.namespaceURI === SVG_NS
      let url = null
      const rec = el.getAttribute('recindex')
      if (rec !== null && book.mimg) {
        url = book.mimg(parseInt(rec, 10))
      } else {
        const ref = el.getAttribute('src') ?? el.getAttribute('href') ?? el.getAttributeNS(XLINK_NS, 'href')
        if (ref === null) return
        if (/^\s*(data|blob):/i.test(ref)) return
        if (!/^\s*https?:/i.test(ref)) url = await book.img(path, ref).catch(() => null)
      }
      if (url) {
        keep(url)
        if (svg) el.setAttributeNS(XLINK_NS, 'xlink:href', url)
        else el.setAttribute('src', url)
      } else if (!svg) {
        el.removeAttribute('src')
      }
    })())
  }
  await Promise.all(jobs)
  return root
}
