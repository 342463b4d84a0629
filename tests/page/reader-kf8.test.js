// Kindle books as calibre's ebook-convert writes them from the pandoc EPUB
// fixture: KF8 (AZW3 and --mobi-file-type new), joint files (both) and the old
// format (old). Contents from the books' own indexes, chapter text against the
// source EPUB (xmllint), the picture, kindle: links, and damaged tables.
/* global rd, book, openBook, tocGo, mobiFrom */
import { describe, it, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import { join } from 'node:path'
import { setup, ROOT } from './harness.mjs'
import { giveFiles, fixture, settle } from './books.mjs'

const SOURCE = join(ROOT, 'tests/fixtures/epub/pandoc-epub3.epub')
const sourceText = name => execFileSync('sh', ['-c',
  `unzip -p "$0" EPUB/text/${name}.xhtml | xmllint --xpath 'string(//*[local-name()="body"])' -`, SOURCE])
  .toString().replace(/\s+/g, ' ').trim()
const CHAPTERS = ['ch001', 'ch002', 'ch003']
const TOC = [['The Harbour', 0], ['The Storm', 0], ['Morning', 1], ['The Letter', 0]]
const BASE = { lang: 'en', theme: 'light', tour: 1, cats: [], notes: [], todos: [] }
const KF8 = ['calibre-kf8.azw3', 'calibre-new.mobi', 'calibre-both.mobi']

let h
before(async () => { h = await setup() })
after(() => h.close())

async function reader(name) {
  const path = '/b/' + name
  const books = [{ id: 'k', path, name: 'k', fmt: 'mobi', page: 1, max: 0, total: 0, secs: 0, cv: '' }]
  const page = await h.open({ storage: { plumo: { ...BASE, lib: { books, secs: 0, view: 'list' } } } })
  await giveFiles(page, { [path]: fixture('mobi', name) })
  await page.click('button[data-tab=lib]')
  await page.evaluate(() => openBook('k'))
  await page.waitForFunction(() => book && rd && document.querySelector('#vsec')?.childElementCount)
  return page
}
const shown = page => page.evaluate(() => [rd.unit, document.querySelector('#vsec').textContent.replace(/\s+/g, ' ').trim()])

describe('KF8 and joint files', () => {
  for (const name of KF8) {
    it(`${name}: contents with nesting, chapters as in the source, the picture and kindle: links`, async () => {
      const page = await reader(name)
      assert.deepEqual(await page.evaluate(() => rd.toc.map(e => [e.title, e.d])), TOC)
      const units = await page.evaluate(() => rd.toc.map(e => e.u))
      for (let i = 0; i < TOC.length; i++) {
        await page.evaluate(i => tocGo(i), i)
        await page.waitForFunction(u => rd.unit === u && document.querySelector('#vsec').childElementCount, units[i])
        const [, text] = await shown(page)
        assert.ok(text.includes(TOC[i][0]), `${TOC[i][0]} in ${text}`)
        // Each entry points at its own heading (the nested one inside its chapter).
        assert.equal(await page.evaluate(i => {
          const a = document.getElementById('bk-' + rd.toc[i].f)
          return a && (a.nextElementSibling.querySelector('h1, h2') || a.nextElementSibling).textContent
        }, i), TOC[i][0])
      }
      for (const [k, ch] of CHAPTERS.entries()) {
        await page.evaluate(u => showCh(u), units[[0, 1, 3][k]]) // eslint-disable-line no-undef
        await page.waitForFunction(u => rd.unit === u, units[[0, 1, 3][k]])
        assert.equal((await shown(page))[1], sourceText(ch))
      }
      await page.evaluate(u => showCh(u), units[0]) // eslint-disable-line no-undef
      await page.waitForFunction(() => document.querySelector('#vsec img')?.src.startsWith('blob:'))
      assert.deepEqual(await page.evaluate(async () => {
        const img = document.querySelector('#vsec img')
        await img.decode()
        return [img.naturalWidth, img.naturalHeight]
      }), [120, 80])
      await page.click('#vsec a >> text=the storm')
      await page.waitForFunction(u => rd.unit === u, units[1])
      assert.deepEqual(page.errors, [])
    })
  }

  it('takes an old-format book\'s contents from its own index, with its chapters and picture', async () => {
    const page = await reader('calibre-old.mobi')
    // The converter writes this format's index flat: every entry at depth 0, as read.
    assert.deepEqual(await page.evaluate(() => rd.toc.map(e => [e.title, e.d])), TOC.map(([t]) => [t, 0]))
    const toc = await page.evaluate(() => rd.toc.map(e => [e.title, e.u]))
    for (const [i, [title, u]] of toc.entries()) {
      await page.evaluate(i => tocGo(i), i)
      await page.waitForFunction(u => rd.unit === u, u)
      assert.ok((await shown(page))[1].includes(title))
    }
    // Each chapter's text is found in the section its entry opens.
    for (const [k, ch] of CHAPTERS.entries()) {
      await page.evaluate(i => tocGo(i), [0, 1, 3][k])
      await page.waitForFunction(u => rd.unit === u, toc[[0, 1, 3][k]][1])
      // Its markup has no white space between blocks: the words are compared, not the spaces.
      const [, got] = await shown(page)
      assert.ok(got.replace(/\s/g, '').includes(sourceText(ch).replace(/\s/g, '')), got + ' ≠ ' + sourceText(ch))
    }
    await page.evaluate(() => tocGo(0))
    await page.waitForFunction(() => document.querySelector('#vsec img')?.src.startsWith('blob:'))
    assert.deepEqual(await page.evaluate(async () => {
      const img = document.querySelector('#vsec img')
      await img.decode()
      return [img.naturalWidth, img.naturalHeight]
    }), [120, 80])
  })
})

// Record i of a Palm database: [start, end).
function record(bytes, i) {
  const n = bytes.readUInt16BE(76)
  const at = k => k < n ? bytes.readUInt32BE(78 + 8 * k) : bytes.length
  return [at(i), at(i + 1)]
}
const u32 = (bytes, rec, off, v) => { bytes.writeUInt32BE(v, record(bytes, rec)[0] + off) }
// The record number an index field of a KF8 header names (header at record `base`).
const indexRec = (bytes, base, field) => base + bytes.readUInt32BE(record(bytes, base)[0] + field)
const SKEL = 252, FRAG = 248, NCX = 244, FDST = 192

const DAMAGED = [
  ['skeleton index past the end', (b, k) => u32(b, k, SKEL, 0x7FFF)],
  ['fragment index past the end', (b, k) => u32(b, k, FRAG, 0xFFFFF)],
  ['fragment index with too many records', (b, k) => u32(b, indexRec(b, k, FRAG), 24, 5000)],
  ['skeleton entries offset past their record', (b, k) => u32(b, indexRec(b, k, SKEL) + 1, 20, 0xFFFF)],
  ['skeleton entry count too large', (b, k) => u32(b, indexRec(b, k, SKEL) + 1, 24, 60000)],
  ['flow table past the text', (b, k) => u32(b, indexRec(b, k, FDST), 16, 0xFFFFFF)],
  ['flow table count too large', (b, k) => u32(b, indexRec(b, k, FDST), 8, 0x7FFFFFFF)],
  ['fragment count of a skeleton too large', (b, k) => {
    // The first skeleton entry's fragment count (tag 1) becomes 127.
    const [s] = record(b, indexRec(b, k, SKEL) + 1)
    const idxt = b.readUInt32BE(s + 20), at = s + b.readUInt16BE(s + idxt + 4)
    b[at + 1 + b[at] + 1] = 0xFF
  }],
]

describe('damaged KF8 tables', () => {
  let page
  before(async () => { page = await h.open({}) })

  const load = async (name, damage) => {
    const bytes = Buffer.from(fixture('mobi', name))
    const k = name.includes('both') ? 12 : 0
    if (name.includes('both')) assert.equal(Buffer.from(bytes.subarray(...record(bytes, k - 1))).toString('latin1'), 'BOUNDARY')
    damage(bytes, k)
    await page.evaluate(b64 => { window.__b = Uint8Array.from(atob(b64), c => c.charCodeAt(0)) }, bytes.toString('base64'))
    return settle(page, 'mobiFrom(window.__b).then(async b => ({ n: b.n, kf8: (await b.ch(0)).path !== "" }))')
  }

  for (const [what, damage] of DAMAGED) {
    it(`${what}: the damaged-book message, or the old part of a joint file`, async () => {
      const only = await load('calibre-kf8.azw3', damage)
      assert.equal(only.err, 'This book file is damaged and cannot be opened.', JSON.stringify(only))
      const joint = await load('calibre-both.mobi', damage)
      assert.ok(joint.ok && joint.ok.n > 0 && !joint.ok.kf8, JSON.stringify(joint))
    })
  }

  it('a contents string that never ends leaves the book readable without contents', async () => {
    const r = await load('calibre-kf8.azw3', (b, k) => {
      const ncx = indexRec(b, k, NCX)
      const [s] = record(b, ncx)
      const cncx = ncx + 1 + b.readUInt32BE(s + 24)
      const [a, e] = record(b, cncx)
      b.fill(0x01, a, e)
    })
    assert.ok(r.ok && r.ok.n === 5, JSON.stringify(r))
    assert.deepEqual(await page.evaluate(() => mobiFrom(window.__b).then(b => b.toc)), [])
  })

  it('an encrypted KF8 book gets the DRM message', async () => {
    for (const name of ['calibre-kf8.azw3', 'calibre-both.mobi']) {
      const r = await load(name, (b, k) => { b.writeUInt16BE(2, record(b, k)[0] + 12) })
      assert.equal(r.err, 'This book is DRM-protected and cannot be opened.')
    }
  })
})
