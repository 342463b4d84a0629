// ---- EPUB 2 and 3 ----

// Media types the reader shows as a section, and as a picture.
const SECTION_TYPES = new Set(['application/xhtml+xml', 'text/html', 'image/svg+xml', 'text/x-oeb1-document'])
const PICTURE_TYPES = new Set(['image/jpeg', 'image/png', 'image/gif', 'image/svg+xml', 'image/webp', 'image/bmp'])
const TOC_MAX = 20000
const TOC_DEPTH = 32
// Sections kept from the spine, as many as contents entries.
const SPINE_MAX = TOC_MAX

// Child elements by local name, whatever namespace prefix the file uses.
const kids = (el, name) => [...el.children].filter(c => c.localName === name)
const words = s => String(s || '').split(/\s+/).filter(Boolean)
const oneLine = s => String(s || '').replace(/\s+/g, ' ').trim()

async function loadEpub(path) {
  return epubFrom(await readBook(path))
}

// A file that declares XML entities is damaged, wherever in the book it is.
async function epubFrom(bytes) {
  try {
    return await readEpub(bytes)
  } catch (e) {
    throw e instanceof XmlRefused ? damaged() : e
  }
}

async function readEpub(bytes) {
  if (sniff(bytes) !== 'epub') throw t('bkepub')
  let z
  try { z = unzip(bytes) } catch { throw t('bkepub') }
  const text = name => z.text(name).catch(() => null)
  const container = parseXml(await text('META-INF/container.xml'))
  const opfPath = container && container.getElementsByTagNameNS('*', 'rootfile')[0]?.getAttribute('full-path')
  const opf = opfPath && parseXml(await text(opfPath))
  if (!opf) throw t('bkepub')

  // Manifest: id → item, and path → item (only listed files are shown).
  const items = new Map(), byPath = new Map()
  const manifest = opf.getElementsByTagNameNS('*', 'manifest')[0]
  for (const el of manifest ? kids(manifest, 'item') : []) {
    const id = el.getAttribute('id'), href = el.getAttribute('href')
    const p = href !== null && res(opfPath, href)
    if (!id || !p || items.has(id)) continue
    const it = { id, path: p, type: (el.getAttribute('media-type') || '').toLowerCase().trim(),
      props: words(el.getAttribute('properties')), fallback: el.getAttribute('fallback') }
    items.set(id, it)
    if (!byPath.has(p)) byPath.set(p, it)
  }
  // The item itself or the first of its fallback chain whose type is in `types`.
  const usable = (it, types) => {
    const seen = new Set()
    while (it && !seen.has(it.id)) {
      if (types.has(it.type)) return it
      seen.add(it.id)
      it = items.get(it.fallback)
    }
    return null
  }

  const paths = [], index = new Map()
  const spine = opf.getElementsByTagNameNS('*', 'spine')[0]
  for (const ref of spine ? kids(spine, 'itemref') : []) {
    if (paths.length >= SPINE_MAX) break
    const listed = items.get(ref.getAttribute('idref'))
    const it = spineItem(listed, items, usable)
    if (!it) continue
    // A file listed twice: links to it go to its first place.
    if (!index.has(it.path)) index.set(it.path, paths.length)
    // Links to an item shown through its fallback lead to the fallback.
    if (listed !== it && !index.has(listed.path)) index.set(listed.path, paths.length)
    paths.push(it.path)
  }

  const toc = []
  try {
    await epubToc(z, items, index, toc)
  } catch (e) {
    // The entries found so far stay, unless the contents file declares entities.
    if (e instanceof XmlRefused) throw e
  }

  // A file listed many times is inflated and read once.
  const plain = new Map()
  const slice = makeSlicer()
  for (const p of index.keys()) {
    const h = (await text(p)) || ''
    if (declaresEntities(h)) throw new XmlRefused()
    plain.set(p, textOf(h))
    await slice()
  }
  const txt = paths.map(p => plain.get(p))

  let coverItem = [...items.values()].find(it => it.props.includes('cover-image'))
  if (!coverItem) {
    const meta = [...opf.getElementsByTagNameNS('*', 'meta')].find(m => m.getAttribute('name') === 'cover')
    coverItem = meta && items.get(meta.getAttribute('content'))
  }
  coverItem = usable(coverItem, PICTURE_TYPES)
  const cover = coverItem ? await z.get(coverItem.path).catch(() => null) : null

  function split(from, href) {
    const s = String(href), h = s.indexOf('#')
    const file = h < 0 ? s : s.slice(0, h), frag = h < 0 ? '' : s.slice(h + 1)
    if (/^[a-z][a-z0-9+.-]*:/i.test(file)) return null
    const p = file ? res(from, file) : from
    if (p === null || !index.has(p)) return null
    let f = frag
    try { f = decodeURIComponent(frag) } catch { /* kept as written */ }
    return { u: index.get(p), f: f || undefined }
  }

  return {
    n: paths.length, txt, toc, cover: cover || undefined, coverType: cover ? coverItem.type : undefined,
    ch: async i => ({ h: (paths[i] !== undefined && await text(paths[i])) || '', path: paths[i] ?? '' }),
    img: async (from, src) => {
      const s = String(src).split('#')[0]
      const p = res(from, s)
      const it = usable(p !== null ? byPath.get(p) : null, PICTURE_TYPES)
      if (!it) return null
      const data = await z.get(it.path).catch(() => null)
      return data ? URL.createObjectURL(new Blob([data], { type: it.type })) : null
    },
    link: (from, href) => split(from, href),
  }
}

// Contents: the EPUB 3 navigation document when there is one, else the NCX.
async function epubToc(z, items, index, toc) {
  const add = (title, target, d) => {
    if (toc.length < TOC_MAX && target && index.has(target.p)) toc.push({ t: title, u: index.get(target.p), f: target.f, d })
  }
  const target = (from, href) => {
    const s = String(href || ''), h = s.indexOf('#')
    const file = h < 0 ? s : s.slice(0, h)
    const p = file ? res(from, file) : from
    let f = h < 0 ? '' : s.slice(h + 1)
    try { f = decodeURIComponent(f) } catch { /* kept as written */ }
    return p === null ? null : { p, f: f || undefined }
  }
  const nav = [...items.values()].find(it => it.props.includes('nav'))
  if (nav) {
    const doc = parseHtml((await z.text(nav.path)) || '')
    const navs = [...doc.querySelectorAll('nav')]
    const el = navs.find(n => words(n.getAttribute('epub:type')).includes('toc')) || navs[0]
    const walk = (ol, d) => {
      if (d > TOC_DEPTH || ol.hasAttribute('hidden')) return
      for (const li of kids(ol, 'li')) {
        // Hidden entries are for navigating, not for the list the reader shows.
        if (li.hasAttribute('hidden')) continue
        const a = kids(li, 'a')[0] || kids(li, 'span')[0]
        if (a) add(linkTitle(a), target(nav.path, a.getAttribute('href')), d)
        const sub = kids(li, 'ol')[0]
        if (sub) walk(sub, d + 1)
      }
    }
    const ol = el && el.querySelector('ol')
    if (ol) walk(ol, 0)
    return
  }
  const ncx = [...items.values()].find(it => it.type === 'application/x-dtbncx+xml')
  if (!ncx) return
  const doc = parseXml(await z.text(ncx.path))
  const map = doc && doc.getElementsByTagNameNS('*', 'navMap')[0]
  const walk = (el, d) => {
    if (d > TOC_DEPTH) return
    for (const np of kids(el, 'navPoint')) {
      const content = kids(np, 'content')[0]
      const label = kids(np, 'navLabel')[0]
      if (content) add(oneLine(label && label.textContent), target(ncx.path, content.getAttribute('src')), d)
      walk(np, d + 1)
    }
  }
  if (map) walk(map, 0)
}

// The reader never runs a book's scripts: an item that needs them opens its
// fallback when the manifest gives one that can be shown.
function spineItem(it, items, usable) {
  if (it && it.props.includes('scripted') && it.fallback) {
    const fb = usable(items.get(it.fallback), SECTION_TYPES)
    if (fb) return fb
  }
  return usable(it, SECTION_TYPES)
}

// A link holding only a picture is named by the picture's alt text, then by its title.
function linkTitle(a) {
  const s = oneLine(a.textContent)
  if (s) return s
  const alt = [...a.querySelectorAll('img, image')].map(i => oneLine(i.getAttribute('alt'))).find(Boolean)
  return alt || oneLine(a.getAttribute('title'))
}
