// Book loaders: EPUB 2 and 3 made by pandoc, MOBI built byte by byte, PDF made
// with cairo, and a table of hostile files that must fail cleanly or show
// without their hostile part.
import { describe, it, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { setup } from './harness.mjs'
import { giveFiles, fixture, settle } from './books.mjs'
/* global db, res */
import { makeMobi } from '../fixtures/mobi/make-mobi.mjs'

const DB = { lang: 'en', theme: 'light', tour: 1, cats: [], notes: [], todos: [] }
const BAD = 'This book file is damaged and cannot be opened.'
const NOT_EPUB = 'This file is not a valid EPUB book.'

let h, page
before(async () => {
  h = await setup()
  page = await h.open({ storage: { plumo: DB } })
  // Object URLs cannot be fetched under the page's policy: keep their blobs to look at.
  await page.evaluate(() => {
    const make = URL.createObjectURL
    window.__blobs = new Map()
    URL.createObjectURL = b => { const u = make(b); window.__blobs.set(u, b); return u }
  })
  await giveFiles(page, {
    '/books/epub2.epub': fixture('epub', 'pandoc-epub2.epub'),
    '/books/epub3.epub': fixture('epub', 'pandoc-epub3.epub'),
    '/books/edge.epub': fixture('epub', 'spine-edge-cases.epub'),
    '/books/book.mobi': fixture('mobi', 'palmdoc-book.mobi'),
    '/books/cp1252.azw': fixture('mobi', 'uncompressed-cp1252.mobi'),
    '/books/outline.pdf': fixture('pdf', 'outline-5-pages.pdf'),
    '/books/epub-named.mobi': fixture('epub', 'pandoc-epub3.epub'),
  })
})
after(() => h.close())

// A summary of a loaded reflowable book.
const summary = loader => `${loader}.then(b => ({ n: b.n, toc: b.toc, cover: b.cover ? [...b.cover.slice(0, 2)] : null,
  coverType: b.coverType, txt: b.txt.map(s => s.replace(/\\s+/g, ' ').trim()) }))`

describe('EPUB loader', () => {
  it('reads an EPUB 2 made by pandoc: NCX contents with depth and fragments, cover from the meta element', async () => {
    const r = await settle(page, summary("loadEpub('/books/epub2.epub')"))
    assert.ok(r.ok, JSON.stringify(r))
    assert.equal(r.ok.n, 5)
    assert.deepEqual(r.ok.toc.map(e => [e.t, e.u, e.f ?? null, e.d]), [
      ['The Lighthouse Keeper', 1, null, 0], ['The Harbour', 2, 'harbour', 0], ['The Storm', 3, 'storm', 0],
      ['Morning', 3, 'morning', 1], ['The Letter', 4, 'letter', 0]])
    assert.deepEqual(r.ok.cover, [0xFF, 0xD8])
    assert.match(r.ok.txt[2], /^The Harbour The keeper climbed the stairs/)
  })

  it('reads an EPUB 3 made by pandoc from its navigation document, with typed pictures and internal links', async () => {
    const r = await settle(page, summary("loadEpub('/books/epub3.epub')"))
    assert.deepEqual(r.ok.toc.map(e => e.t), ['The Harbour', 'The Storm', 'Morning', 'The Letter'])
    assert.equal(r.ok.coverType, 'image/jpeg')
    const more = await settle(page, `loadEpub('/books/epub3.epub').then(async b => {
      const c = await b.ch(2)
      const src = clean(c.h).querySelector('img').getAttribute('src')
      const url = await b.img(c.path, src)
      const blob = window.__blobs.get(url)
      const img = new Image(); img.src = url; await img.decode()
      return { path: c.path, type: blob.type, w: img.naturalWidth, link: b.link(c.path, 'ch002.xhtml#storm'),
        self: b.link(c.path, '#harbour'), outside: b.link(c.path, 'https://example.org/lighthouse'),
        missing: b.link(c.path, 'nowhere.xhtml') }
    })`)
    assert.deepEqual(more.ok, { path: 'EPUB/text/ch001.xhtml', type: 'image/png', w: 120,
      link: { u: 3, f: 'storm' }, self: { u: 2, f: 'harbour' }, outside: null, missing: null })
  })

  it('skips spine entries it cannot show, follows fallbacks, prefers the navigation document and names picture links', async () => {
    const r = await settle(page, summary("loadEpub('/books/edge.epub')"))
    // c1, [jpeg page skipped], [unknown id skipped], c2, the SVG page, c3 through its fallback, [foo+xml skipped], c1 again
    assert.equal(r.ok.n, 5)
    assert.match(r.ok.txt[2], /A drawn page/)
    assert.match(r.ok.txt[3], /reached through a fallback/)
    assert.deepEqual(r.ok.toc.map(e => [e.t, e.u, e.f ?? null, e.d]), [
      ['Chapter One', 0, null, 0], ['Part Two', 1, 'part', 1], ['Third', 3, null, 0], ['Drawing', 2, null, 0]])
  })

  it('answers only listed pictures, typed by the manifest, and links to a repeated file go to its first place', async () => {
    const r = await settle(page, `loadEpub('/books/edge.epub').then(async b => {
      const from = 'OEBPS/c1.xhtml'
      const kind = async src => {
        const url = await b.img(from, src)
        if (!url) return null
        const blob = window.__blobs.get(url)
        const img = new Image(); img.src = url
        try { await img.decode() } catch { return blob.type + ' undecodable' }
        return blob.type + ' ' + img.naturalWidth
      }
      return { listed: await kind('images/pic.png'), unlisted: await kind('images/unlisted.png'),
        fallback: await kind('images/pic.tiff'), svg: await kind('images/shape.svg'),
        escape: await kind('../../../../etc/passwd.png'), again: b.link('OEBPS/c2.xhtml', 'c1.xhtml#top') }
    })`)
    assert.deepEqual(r.ok, { listed: 'image/png 40', unlisted: null, fallback: 'image/png 40', svg: 'image/svg+xml 30',
      escape: null, again: { u: 0, f: 'top' } })
  })

  it('resolves references against the referring file without leaving the archive', async () => {
    const r = await page.evaluate(() => [res('OEBPS/content.opf', 'Text/ch%201.xhtml'), res('OEBPS/Text/a.xhtml', '../img/p.png'),
      res('OEBPS/a.xhtml', '../../../x.xhtml'), res('OEBPS/a.xhtml', '/top.xhtml?q=1#f'), res('a b/c.xhtml', './d%25.xhtml')])
    assert.deepEqual(r, ['OEBPS/Text/ch 1.xhtml', 'OEBPS/img/p.png', 'x.xhtml', 'top.xhtml', 'a b/d%.xhtml'])
  })
})

describe('MOBI loader', () => {
  it('reads a PalmDOC book: page-break sections, short ones dropped, headings as text, cover and pictures', async () => {
    const r = await settle(page, `loadMobi('/books/book.mobi').then(async b => {
      const url = b.mimg(1)
      const img = new Image(); img.src = url; await img.decode()
      return { n: b.n, toc: b.toc, cover: [...b.cover.slice(0, 2)], w: img.naturalWidth, none: b.mimg(9),
        zero: b.mimg(0), path: (await b.ch(0)).path, img: await b.img('', 'x.png'), link: b.link('', 'x') }
    })`)
    assert.ok(r.ok, JSON.stringify(r))
    assert.equal(r.ok.n, 3)
    assert.deepEqual(r.ok.toc.map(e => [e.t, e.u, e.d]), [['The first chapter & more', 0, 0], ['Second', 1, 0], ['Section 3', 2, 0]])
    assert.deepEqual(r.ok.cover, [0xFF, 0xD8])
    assert.equal(r.ok.w, 64)
    assert.deepEqual([r.ok.none, r.ok.zero, r.ok.path, r.ok.img, r.ok.link], [null, null, '', null, null])
  })

  it('decodes Windows-1252 text of an uncompressed AZW', async () => {
    const r = await settle(page, summary("loadRf({ path: '/books/cp1252.azw', fmt: 'mobi' })"))
    assert.equal(r.ok.txt[0], 'Café au lait, crème brûlée and other French words.')
  })

  it('decodes the PalmDOC bytes C3 41 as a space followed by C and A', async () => {
    const text = Buffer.concat([Buffer.from('<p>Twenty-one characters or more'), Buffer.from([0xC3, 0x41]), Buffer.from('</p>')])
    await giveFiles(page, { '/books/c341.mobi': makeMobi({ textBytes: text, rawPalmdoc: true, trailing: 0 }) })
    const r = await settle(page, summary("loadMobi('/books/c341.mobi')"))
    assert.equal(r.ok.txt[0], 'Twenty-one characters or more CA')
  })

  it('keeps headings as text: references decoded, markup never read, cut to 70 characters', async () => {
    const long = 'Long '.repeat(30)
    const html = `<h1>&lt;img src=x onerror=alert(1)&gt;</h1><p>${'x'.repeat(30)}</p><mbp:pagebreak/>` +
      `<h2>${long}</h2><p>${'y'.repeat(30)}</p><mbp:pagebreak/><p>${'z'.repeat(30)}</p>`
    await giveFiles(page, { '/books/heads.mobi': makeMobi({ html }) })
    const fr = await page.evaluate(() => { db.lang = 'fr'; return null })
    const r = await settle(page, summary("loadMobi('/books/heads.mobi')"))
    await page.evaluate(() => { db.lang = 'en' })
    assert.equal(fr, null)
    assert.deepEqual(r.ok.toc.map(e => e.t), ['<img src=x onerror=alert(1)>', long.trim().slice(0, 70), 'Section 3'])
  })

  it('re-splits a book of 200 000 characters with two page breaks after paragraph ends', async () => {
    const para = '<p>' + 'The tide came in over the sand bar. '.repeat(3) + '</p>'
    const half = para.repeat(Math.ceil(100000 / para.length))
    const html = half + '<mbp:pagebreak/>' + half
    await giveFiles(page, { '/books/long.mobi': makeMobi({ html }) })
    const r = await settle(page, `loadMobi('/books/long.mobi').then(async b => {
      const hs = []
      for (let i = 0; i < b.n; i++) hs.push((await b.ch(i)).h)
      return hs.map(s => [s.length, s.slice(-4)])
    })`, 5000)
    const sizes = r.ok.map(x => x[0])
    assert.equal(sizes.reduce((a, b) => a + b), html.length)
    assert.ok(r.ok.length >= 4, JSON.stringify(sizes))
    for (const [len, end] of r.ok.slice(0, -1)) {
      assert.ok(len > 50000 && len <= 50000 + para.length + 16, String(len))
      assert.equal(end, '</p>')
    }
  })

  it('refuses HUFF/CDIC even when encrypted, DRM, and files without the MOBI header', async () => {
    await giveFiles(page, {
      '/books/huff.mobi': fixture('mobi', 'huff-encrypted.mobi'),
      '/books/drm.mobi': fixture('mobi', 'drm-encrypted.mobi'),
      '/books/magic.mobi': fixture('mobi', 'not-mobi-magic.mobi'),
    })
    const got = []
    for (const p of ['huff', 'drm', 'magic']) got.push((await settle(page, `loadMobi('/books/${p}.mobi')`)).err)
    assert.deepEqual(got, ['This MOBI uses an unsupported compression. Convert it to EPUB or PDF.',
      'This book is DRM-protected and cannot be opened.', 'Not a MOBI file'])
  })
})

describe('PDF loader and format sniffing', () => {
  it('opens a PDF through PDF.js from its bytes and refuses a damaged one with the clear text', async () => {
    await giveFiles(page, { '/books/junk.pdf': Buffer.from('%PDF-1.4\nnothing else here\n') })
    const r = await settle(page, "loadPdf('/books/outline.pdf').then(d => { const n = d.numPages; d.destroy(); return n })", 8000)
    assert.equal(r.ok, 5)
    assert.equal((await settle(page, "loadPdf('/books/junk.pdf')", 8000)).err, BAD)
  })

  it('reads a book by its first bytes when the extension says otherwise', async () => {
    const r = await settle(page, summary("loadRf({ path: '/books/epub-named.mobi', fmt: 'mobi' })"))
    assert.equal(r.ok.n, 5)
  })
})

describe('hostile book files', () => {
  const FAILS = [
    ['mobi', 'exth-zero-length.mobi', BAD],
    ['mobi', 'exth-count-huge.mobi', BAD],
    ['mobi', 'record-offset-past-end.mobi', BAD],
    ['mobi', 'record-offsets-descending.mobi', BAD],
    ['mobi', 'text-count-past-records.mobi', BAD],
    ['mobi', 'header-length-past-record.mobi', BAD],
    ['mobi', 'palmdoc-distance-past-start.mobi', BAD],
    ['mobi', 'trailing-size-past-record.mobi', BAD],
    ['mobi', 'truncated.mobi', BAD],
    ['epub', 'truncated.epub', NOT_EPUB],
    ['epub', 'not-a-zip.epub', NOT_EPUB],
    ['epub', 'no-container.epub', NOT_EPUB],
    ['epub', 'no-package.epub', NOT_EPUB],
    ['epub', 'entity-bomb-container.epub', BAD],
    ['epub', 'entity-bomb-package.epub', BAD],
    ['epub', 'entity-bomb-section.epub', BAD],
  ]
  for (const [kind, name, msg] of FAILS) {
    it(`${name} fails within a second with the clear message`, async () => {
      const path = '/hostile/' + name
      await giveFiles(page, { [path]: fixture(kind, name) })
      const r = await settle(page, `loadRf({ path: '${path}', fmt: '${kind}' })`)
      assert.equal(r.err, msg, JSON.stringify(r))
    })
  }

  it('inflates and parses a file the spine lists 100 000 times once, and keeps as many sections as contents entries', async () => {
    await giveFiles(page, { '/hostile/spine.epub': fixture('epub', 'spine-one-file-100000-times.epub') })
    const r = await settle(page, `(async () => {
      const parse = DOMParser.prototype.parseFromString, inflateBefore = window.inflate
      const seen = { parses: 0, inflates: 0 }
      DOMParser.prototype.parseFromString = function (...a) { seen.parses++; return parse.apply(this, a) }
      window.inflate = (...a) => { seen.inflates++; return inflateBefore(...a) }
      try {
        const b = await loadEpub('/hostile/spine.epub')
        const loaded = { ...seen }
        return { ...loaded, n: b.n, same: new Set(b.txt).size, first: b.txt[0].trim(), section: (await b.ch(19999)).path }
      } finally {
        DOMParser.prototype.parseFromString = parse
        window.inflate = inflateBefore
      }
    })()`, 20000)
    // The container, the package and the one section.
    assert.deepEqual(r.ok, { parses: 3, inflates: 3, n: 20000, same: 1,
      first: 'The one section, listed again and again.', section: 'OEBPS/s.xhtml' }, JSON.stringify(r))
  })

  it('says it in French too', async () => {
    await giveFiles(page, { '/hostile/fr.mobi': fixture('mobi', 'exth-zero-length.mobi') })
    await page.evaluate(() => { db.lang = 'fr' })
    const r = await settle(page, "loadMobi('/hostile/fr.mobi')")
    await page.evaluate(() => { db.lang = 'en' })
    assert.equal(r.err, 'Ce fichier de livre est endommagé et ne peut pas être ouvert.')
  })

  it('a cover record number past the end gives no cover, not a failure', async () => {
    await giveFiles(page, { '/hostile/cover.mobi': fixture('mobi', 'cover-record-past-end.mobi') })
    const r = await settle(page, summary("loadMobi('/hostile/cover.mobi')"))
    assert.equal(r.ok.cover, null)
  })

  it('an unreadable file rejects with the host text', async () => {
    const r = await settle(page, "loadEpub('/gone/away.epub')")
    assert.equal(r.err, 'No such file or directory (os error 2)')
  })

  const SECTIONS = ['section-script', 'section-onerror-attr', 'section-javascript-link', 'section-svg-foreignobject',
    'section-remote-image', 'section-form-style-id']
  for (const name of SECTIONS) {
    it(`${name}: the section shows without its hostile part`, async () => {
      const remote = []
      const onReq = req => { if (req.url().includes(':9/')) remote.push(req.url()) }
      page.on('request', onReq)
      await giveFiles(page, { [`/hostile/${name}.epub`]: fixture('epub', name + '.epub') })
      const r = await settle(page, `loadEpub('/hostile/${name}.epub').then(async b => {
        const c = await b.ch(0)
        const body = await fixImgs(clean(c.h), c.path, b, () => {})
        const box = document.createElement('div')
        box.id = 'probe'
        box.append(...body.childNodes)
        document.body.append(box)
        await new Promise(r => setTimeout(r, 300))
        const all = [...box.querySelectorAll('*')]
        const out = {
          text: box.textContent,
          tags: [...new Set(all.map(e => e.localName))].sort(),
          attrs: [...new Set(all.flatMap(e => [...e.attributes].map(a => a.name + '=' + a.value)))].sort(),
          pwned: window.__pwned, toast: document.getElementById('toast').parentElement === document.body,
        }
        box.remove()
        return out
      })`, 3000)
      page.off('request', onReq)
      assert.ok(r.ok, JSON.stringify(r))
      assert.match(r.ok.text, /Safe text stays\./)
      assert.equal(r.ok.pwned, undefined)
      assert.ok(r.ok.toast, 'a book id must not stand in for the page’s own')
      for (const tag of r.ok.tags) assert.ok(!/^(script|style|iframe|foreignobject|use|form|input|button)$/i.test(tag), tag)
      for (const a of r.ok.attrs) {
        assert.ok(!/^(on|style=)/i.test(a), a)
        assert.ok(!/javascript:|^src=https?:|^src=\/\//i.test(a.replace(/\s/g, '')), a)
      }
      assert.deepEqual(remote, [])
    })
  }
})
