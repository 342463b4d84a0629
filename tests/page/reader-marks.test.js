// Highlights, bookmarks, search and extracts on books made by real tools: a
// cairo PDF with known words per page (counted with pdftotext) and a pandoc
// EPUB (counted from its XHTML with xmllint); hostile restored records and
// book text that reads like markup.
/* global db, book, rd, openBook, closeBook, search */
import { describe, it, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import { mkdtempSync, readFileSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { setup, ROOT } from './harness.mjs'
import { giveFiles, fixture } from './books.mjs'

const FIX = join(ROOT, 'tests/fixtures')
const PDF = join(FIX, 'pdf/search-words.pdf')
const EPUB = join(FIX, 'epub/pandoc-marks.epub')
const BASE = { lang: 'en', theme: 'light', tour: 1, cats: [{ id: 'c1', name: 'Reading' }], notes: [], todos: [] }
const B = (id, path, fmt, extra = {}) => ({ id, path, name: id, fmt, page: 1, max: 0, total: 0, secs: 0, cv: '', ...extra })
const SECTIONS = ['title_page', 'ch001', 'ch002', 'ch003', 'ch004']

// Independent readings of the books.
const pdfText = n => execFileSync('pdftotext', ['-f', String(n), '-l', String(n), PDF, '-']).toString()
const epubText = name => execFileSync('sh', ['-c',
  `unzip -p "$0" EPUB/text/${name}.xhtml | xmllint --xpath 'string(//*[local-name()="body"])' -`, EPUB]).toString()
const count = (text, w) => text.toLowerCase().split(w).length - 1

let h, tmp, big
before(async () => {
  h = await setup()
  tmp = mkdtempSync(join(tmpdir(), 'plumo-marks-'))
  execFileSync('/usr/bin/python3', [join(FIX, 'pdf/make.py'), tmp, 'pages', '80'])
  big = readFileSync(join(tmp, 'pages-80.pdf'))
})
after(async () => {
  await h.close()
  rmSync(tmp, { recursive: true, force: true })
})

const FILES = () => ({
  '/b/words.pdf': fixture('pdf', 'search-words.pdf'),
  '/b/marks.epub': fixture('epub', 'pandoc-marks.epub'),
  '/b/big.pdf': big,
})

async function reader(books, extra = {}) {
  const page = await h.open({ storage: { plumo: { ...BASE, ...extra, lib: { books, secs: 0, view: 'list' } } } })
  await giveFiles(page, FILES())
  await page.click('button[data-tab=lib]')
  return page
}
async function show(page, id, unit) {
  await page.evaluate(id => openBook(id), id)
  await page.waitForFunction(() => book && rd && document.querySelector('#vcount')?.textContent)
  if (unit !== undefined) await goUnit(page, unit)
  await ready(page)
}
async function goUnit(page, u) {
  await page.evaluate(u => rd.kind === 'pdf' ? jump(u) : showCh(u), u) // eslint-disable-line no-undef
}
// The shown page or section is complete (PDF: drawn with its text layer).
const ready = page => page.waitForFunction(() => rd && (rd.kind === 'rf'
  ? document.querySelector('#vsec').childElementCount > 0
  : rd.drawn === rd.token && document.querySelectorAll('#vtext span').length > 0))

// Selects from the start of `from` to the end of `to` in the shown text, then
// releases the mouse in the page area as a user's drag ends.
async function select(page, from, to = from) {
  await page.evaluate(([from, to]) => {
    const root = document.querySelector(rd.kind === 'pdf' ? '#vtext' : '#vsec')
    const nodes = [], w = document.createTreeWalker(root, NodeFilter.SHOW_TEXT)
    let text = ''
    for (let n = w.nextNode(); n; n = w.nextNode()) { nodes.push([n, text.length]); text += n.data }
    const s = text.indexOf(from), e = text.indexOf(to, s) + to.length
    if (s < 0 || e < s + to.length) throw new Error('not shown: ' + from)
    const at = o => { for (let i = nodes.length - 1; i >= 0; i--) if (nodes[i][1] <= o) return [nodes[i][0], o - nodes[i][1]] }
    const r = document.createRange()
    r.setStart(...at(s))
    r.setEnd(...at(e))
    getSelection().removeAllRanges()
    getSelection().addRange(r)
    document.querySelector('#vpage').dispatchEvent(new MouseEvent('mouseup', { bubbles: true }))
  }, [from, to])
  await page.waitForSelector('#vsel:not([hidden])')
}
const marks = page => page.evaluate(() => [...document.querySelectorAll('#vsec mark')].map(m =>
  [m.textContent, m.dataset.h, m.style.background]))
const boxes = page => page.evaluate(() => [...document.querySelectorAll('#vhl > div')].map(d =>
  [d.dataset.h, ...['left', 'top', 'width', 'height'].map(k => +parseFloat(d.style[k]).toFixed(2)), d.style.background]))
const toastText = page => page.evaluate(() => document.querySelector('#toast').textContent)
const YELLOW = '#fde04799'
const COLOURS = { y: 'rgba(253, 224, 71, 0.6)', g: 'rgba(134, 239, 172, 0.6)', b: 'rgba(147, 197, 253, 0.6)', r: 'rgba(252, 165, 165, 0.6)' }

describe('highlights', () => {
  it('keeps highlights in all four colours on an EPUB and a PDF through closing, reopening and a reload', async () => {
    const page = await reader([B('e', '/b/marks.epub', 'epub'), B('p', '/b/words.pdf', 'pdf')])
    await show(page, 'e', 1)
    const picks = [['y', 'harbour was still'], ['g', 'quay'], ['b', 'boats rested'], ['r', 'calm and grey']]
    for (const [k, words] of picks) {
      await select(page, words)
      await page.click(`#vsel [data-hc=${k}]`)
    }
    const want = picks.map(([k, w]) => [w, COLOURS[k]])
    const seen = async () => (await marks(page)).map(([text, , bg]) => [text, bg])
    assert.deepEqual(await seen(), want)
    assert.equal(await page.evaluate(() => getSelection().isCollapsed && document.querySelector('#vsel').hidden), true)
    const stored = await page.evaluate(() => book.hl.map(h => [h.t, h.c, h.u, h.o.length, typeof h.ts]))
    assert.deepEqual(stored.map(s => s[1]), ['#fde04799', '#86efac99', '#93c5fd99', '#fca5a599'])

    await page.click('[data-v=back]')
    await show(page, 'p', 2)
    for (const [k, words] of [['y', 'The harbour at dawn.'], ['g', 'A second'], ['b', 'north.'], ['r', 'harbour to']]) {
      await select(page, words)
      await page.click(`#vsel [data-hc=${k}]`)
    }
    const pdfBoxes = await boxes(page)
    assert.equal(pdfBoxes.length, 4)
    assert.deepEqual(pdfBoxes.map(b => b[5]), Object.values(COLOURS))
    await page.evaluate(() => closeBook())
    await page.evaluate(() => window.__PLUMO_FLUSH__())
    await page.reload()
    await giveFiles(page, FILES())
    await page.click('button[data-tab=lib]')
    await show(page, 'p')
    assert.equal(await page.evaluate(() => rd.unit), 2)
    assert.deepEqual(await boxes(page), pdfBoxes)
    await page.click('[data-v=back]')
    await show(page, 'e')
    await goUnit(page, 1)
    await page.waitForFunction(() => document.querySelectorAll('#vsec mark').length === 4)
    assert.deepEqual(await seen(), want)
    assert.deepEqual(page.errors, [])
  })

  it('wraps a selection across two paragraphs in two marks and removes just those, in place', async () => {
    const page = await reader([B('e', '/b/marks.epub', 'epub')])
    await show(page, 'e', 1)
    await select(page, 'quay')
    await page.click('#vsel [data-hc=g]')
    await select(page, 'against the wall.', 'Second paragraph')
    await page.keyboard.press('h')
    const ms = await marks(page)
    assert.deepEqual(ms.slice(1).map(m => m[0]), ['against the wall.', 'Second paragraph'])
    assert.equal(ms[1][1], ms[2][1])
    assert.equal(ms[1][2], COLOURS.y)
    // The section stays in place when a highlight goes: same nodes, same scroll.
    await page.evaluate(() => { window.__p = document.querySelector('#vsec p'); document.querySelector('#vpage').scrollTop = 5 })
    await page.click('[data-v=panel]')
    const rows = await page.$$eval('#vside [data-hj]', rs => rs.map(r => r.textContent))
    assert.equal(rows.length, 2)
    await page.click(`#vside [data-hx="${ms[1][1]}"]`)
    assert.deepEqual((await marks(page)).map(m => m[0]), ['quay'])
    assert.equal(await page.evaluate(() => document.contains(window.__p) && window.__p.textContent.includes('against the wall.')), true)
    assert.equal(await page.evaluate(() => book.hl.length), 1)
  })

  it('stores PDF positions as on the unturned page and turns them with the page', async () => {
    const page = await reader([B('p', '/b/words.pdf', 'pdf')])
    await show(page, 'p', 2)
    await select(page, 'The harbour at dawn.')
    await page.click('#vsel [data-hc=b]')
    const flat = await page.evaluate(() => book.hl[0].r[0])
    const [x, y, w, hh] = flat
    await page.click('[data-v=rot]')
    await ready(page)
    const turned = (await boxes(page))[0].slice(1, 5)
    const want = [1 - y - hh, x, hh, w].map(v => +(v * 100).toFixed(2))
    turned.forEach((v, i) => assert.ok(Math.abs(v - want[i]) < 0.05, `${turned} against ${want}`))
    // Highlighting the same words on the turned page stores the same rectangle.
    await select(page, 'The harbour at dawn.')
    await page.click('#vsel [data-hc=y]')
    const again = await page.evaluate(() => book.hl[1].r[0])
    again.forEach((v, i) => assert.ok(Math.abs(v - flat[i]) < 0.01, `${again} against ${flat}`))
  })

  it('shows restored records in a safe form or skips them', async () => {
    const good = { id: 'ok', u: 1, pg: 1, t: 'quay', ts: 1, c: '#fde04799' }
    const text = epubText('ch001')
    const at = text.indexOf('quay')
    const cases = [
      ['bad colour shows yellow', { ...good, id: 'col', c: 'url(javascript:x)', t: 'harbour', o: [text.indexOf('harbour'), text.indexOf('harbour') + 7] }, 'harbour', COLOURS.y],
      ['drifted offsets find their text nearby', { ...good, id: 'drift', o: [at + 3, at + 7] }, 'quay', COLOURS.y],
      ['offsets past the section', { ...good, id: 'past', t: 'zz', o: [90000, 90002] }],
      ['reversed offsets', { ...good, id: 'rev', o: [at + 4, at] }],
      ['fractional offsets', { ...good, id: 'frac', o: [at + 0.5, at + 4] }],
      ['text that is not there', { ...good, id: 'gone', t: 'lighthouse', o: [at, at + 4] }],
      ['offsets of another type', { ...good, id: 'str', o: ['1', '5'] }],
      ['no id', { ...good, id: 7, o: [at, at + 4] }],
      ['not a record', 'quay'],
      ['null', null],
    ]
    const page = await reader([B('e', '/b/marks.epub', 'epub', { u: 1, hl: cases.map(c => c[1]), bm: [null, { id: 3 }, 'x'] }),
      B('p', '/b/words.pdf', 'pdf', { page: 2, hl: [
        { id: 'nan', u: 2, pg: 2, t: 'x', ts: 1, c: YELLOW, r: [[NaN, 0, 0.1, 0.1]] },
        { id: 'wide', u: 2, pg: 2, t: 'x', ts: 2, c: YELLOW, r: [[-2, 0.5, 9, 0.1]] },
        { id: 'three', u: 2, pg: 2, t: 'x', ts: 3, c: YELLOW, r: [[0, 0, 1]] },
        { id: 'none', u: 2, pg: 2, t: 'x', ts: 4, c: YELLOW, r: [] },
      ] })])
    await show(page, 'e')
    const got = await marks(page)
    const want = cases.filter(c => c[2]).map(c => [c[2], c[1].id, c[3]])
    assert.deepEqual(got, want)
    await page.click('[data-v=panel]')
    assert.deepEqual(await page.$$eval('#vside [data-hj]', rs => rs.map(r => r.dataset.hj)), ['col', 'drift', 'past', 'gone'])
    assert.equal(await page.$$eval('#vside [data-bj]', rs => rs.length), 0)
    await page.click('[data-v=back]')
    await show(page, 'p')
    assert.deepEqual(await boxes(page), [['wide', 0, 50, 100, 10, COLOURS.y]])
    assert.deepEqual(page.errors, [])
  })

  it('never puts a mark between table rows or list items', async () => {
    const page = await reader([B('e', '/b/marks.epub', 'epub', { u: 3 })])
    await show(page, 'e')
    const shape = () => page.evaluate(() => document.querySelector('#vsec').innerHTML.replace(/<\/?mark[^>]*>/g, ''))
    const before = await shape()
    await select(page, 'Count', 'terns')
    await page.click('#vsel [data-hc=r]')
    const bad = await page.evaluate(() => [...document.querySelectorAll('#vsec mark')]
      .filter(m => /^(table|thead|tbody|tr|ul|ol)$/i.test(m.parentNode.localName) || !/\S/.test(m.textContent)).length)
    assert.equal(bad, 0)
    assert.ok((await marks(page)).length >= 5)
    assert.equal(await shape(), before)
  })
})

describe('bookmarks', () => {
  it('toggle on the current page with contents titles or page labels', async () => {
    const page = await reader([B('e', '/b/marks.epub', 'epub'), B('p', '/b/words.pdf', 'pdf')])
    await show(page, 'e', 2)
    const pg = await page.evaluate(() => book.page)
    await page.keyboard.press('Control+d')
    assert.equal(await toastText(page), '🔖 page ' + pg)
    assert.deepEqual(await page.evaluate(() => book.bm.map(m => [m.u, m.pg, m.l])), [[2, pg, 'Many Birds']])
    await page.click('[data-v=mark]')
    assert.equal(await toastText(page), '🔖 ✕')
    assert.deepEqual(await page.evaluate(() => book.bm), [])
    await page.click('[data-v=back]')
    await show(page, 'p', 3)
    await page.click('[data-v=mark]')
    await goUnit(page, 5)
    await ready(page)
    await page.keyboard.press('Control+d')
    await page.click('[data-v=panel]')
    const rows = await page.$$eval('#vside [data-bj]', rs => rs.map(r => [r.dataset.bj, r.textContent]))
    assert.deepEqual(rows, [['3', 'page 3page 3✕'], ['5', 'page 5page 5✕']])
    await page.click('#vside [data-bj="3"] span')
    await page.waitForFunction(() => rd.unit === 3)
    await page.click('#vside [data-bj="5"] [data-bx]')
    assert.deepEqual(await page.evaluate(() => book.bm.map(m => m.pg)), [3])
  })
})

// Results per unit as the panel lists them.
const perUnit = page => page.$$eval('#vside [data-sj]', rs => {
  const m = {}
  for (const r of rs) m[r.dataset.sj] = (m[r.dataset.sj] || 0) + 1
  return m
})
const searchFor = async (page, q) => {
  await page.keyboard.press('Control+f')
  assert.equal(await page.evaluate(() => document.activeElement.id), 'vbq')
  await page.fill('#vbq', q)
  await page.press('#vbq', 'Enter')
  await page.waitForFunction(() => !document.querySelector('#vside .vres').textContent.includes('Searching'))
}

describe('search', () => {
  it('finds on each PDF page what pdftotext counts, three at most, and marks the shown page', async () => {
    const page = await reader([B('p', '/b/words.pdf', 'pdf')])
    await show(page, 'p')
    await searchFor(page, 'HarBour')
    const want = {}
    for (let n = 1; n <= 6; n++) {
      const k = Math.min(3, count(pdfText(n), 'harbour'))
      if (k) want[n] = k
    }
    assert.deepEqual(await perUnit(page), want)
    await page.click('#vside [data-sj="3"] span')
    await page.waitForFunction(() => rd.unit === 3 && CSS.highlights.get('bs')?.size === 5)
    await searchFor(page, 'lighthouse')
    assert.equal(await page.textContent('#vside .vres'), 'No result')
    assert.equal(await page.evaluate(() => !CSS.highlights.has('bs') || CSS.highlights.get('bs').size === 0), true)
  })

  it('stops at 200 results on a long PDF', async () => {
    const page = await reader([B('p', '/b/big.pdf', 'pdf')])
    await show(page, 'p')
    await page.evaluate(() => search('lighthouse'))
    const per = count(execFileSync('pdftotext', ['-f', '1', '-l', '1', join(tmp, 'pages-80.pdf'), '-']).toString(), 'lighthouse')
    const pages = Math.ceil(200 / Math.min(3, per))
    assert.deepEqual(await perUnit(page), Object.fromEntries(Array.from({ length: pages }, (_, i) => [String(i + 1), 3])))
  })

  it('finds in each EPUB section what the XHTML holds, five at most, with snippets taken where the match is', async () => {
    const page = await reader([B('e', '/b/marks.epub', 'epub')])
    await show(page, 'e')
    await searchFor(page, 'gull')
    const want = {}
    SECTIONS.forEach((s, i) => { const k = Math.min(5, count(epubText(s), 'gull')); if (k) want[i] = k })
    assert.deepEqual(await perUnit(page), want)
    // Dotted capitals before the match: the snippet is cut around the match itself.
    const text = await page.evaluate(() => rd.doc.txt[4])
    const at = text.indexOf('Gull')
    const snip = text.slice(Math.max(0, at - 40), at + 4 + 60).replace(/\s+/g, ' ').trim()
    assert.equal(await page.$eval('#vside [data-sj="4"] span', s => s.textContent), snip)
    await page.click('#vside [data-sj="2"] span')
    await page.waitForFunction(() => rd.unit === 2 && CSS.highlights.get('bs')?.size === 10)
  })

  it('writes nothing once the book closes or another search starts', async () => {
    const page = await reader([B('p', '/b/big.pdf', 'pdf'), B('e', '/b/marks.epub', 'epub')])
    await show(page, 'p')
    // A search superseded by a newer one.
    await page.evaluate(() => { search('lighthouse'); return search('Page 7 of') })
    assert.deepEqual(await perUnit(page), { 7: 1 })
    // A search still running when the book closes and another opens.
    await page.evaluate(() => { window.__s = search('lighthouse') })
    await page.evaluate(() => closeBook())
    await show(page, 'e')
    await page.evaluate(() => { rd.panel = 'm'; return window.__s })
    assert.deepEqual(await page.evaluate(() => [rd.query, rd.results.length, document.querySelector('#vside').textContent.includes('lighthouse')]), ['', 0, false])
    assert.equal(await page.evaluate(() => CSS.highlights.has('bs')), false)
  })
})

describe('extracts', () => {
  it('creates the extracts note, then adds to it, keeping what was typed in it', async () => {
    const page = await reader([B('e', '/b/marks.epub', 'epub', { name: 'Gulls & <Harbours>' })], { cats: [{ id: 'c1', name: 'Reading' }, { id: 'c2', name: 'Work' }] })
    await page.evaluate("cat = 'c2'; render()")
    await page.click('button[data-tab=lib]')
    await show(page, 'e', 1)
    await select(page, 'quay')
    await page.click('#vsel [data-sn]')
    assert.equal(await page.evaluate(() => [getSelection().isCollapsed, book.hl ?? null].join()), 'true,')
    let notes = await page.evaluate(() => db.notes.map(n => [n.cat, n.title, n.html]))
    assert.equal(notes.length, 1)
    const pg = await page.evaluate(() => book.page)
    assert.deepEqual(notes[0], ['c2', 'Gulls & <Harbours> — Extracts',
      `<blockquote>quay</blockquote><p><i>— Gulls &amp; &lt;Harbours&gt;, page ${pg}</i></p>`])
    assert.equal(await toastText(page), '📝 Copied to note: Gulls & <Harbours> — Extracts')
    // The extracts note open in the editor, with typing not stored yet.
    await page.evaluate(() => { window.open(db.notes[0].id); document.querySelector('#ed').insertAdjacentHTML('beforeend', '<p>my thought</p>') })
    await select(page, 'boats rested')
    await page.click('#vsel [data-hc=g]')
    await page.click('[data-v=panel]')
    await page.click('#vside [data-hn]')
    notes = await page.evaluate(() => db.notes.map(n => n.html))
    assert.equal(notes.length, 1)
    assert.match(notes[0], /^<blockquote>quay<\/blockquote>.*<p>my thought<\/p><blockquote>boats rested<\/blockquote>/)
    assert.equal(await page.evaluate(() => document.querySelector('#ed').innerHTML), notes[0])
    // After a reload the next copy makes a new note.
    await page.evaluate(() => closeBook())
    await page.reload()
    await giveFiles(page, FILES())
    await page.click('button[data-tab=lib]')
    await show(page, 'e', 1)
    await page.click('[data-v=panel]')
    await page.click('#vside [data-hall]')
    assert.equal(await page.evaluate(() => db.notes.length), 2)
  })

  it('makes a category for extracts when none can take them', async () => {
    for (const [lang, name] of [['en', 'Extracts'], ['fr', 'Extraits']]) {
      const page = await reader([B('e', '/b/marks.epub', 'epub')], { lang, cats: [{ id: 'k', name: 'Locked' }] })
      // Locks are set while the program runs (a start clears them).
      await page.evaluate(() => { db.cats[0].lk = 1 })
      await show(page, 'e', 1)
      await select(page, 'quay')
      await page.click('#vsel [data-sn]')
      assert.deepEqual(await page.evaluate(() => db.cats.map(c => c.name)), ['Locked', name])
      assert.equal(await page.evaluate(() => db.notes[0].cat === db.cats[1].id), true)
    }
  })
})

describe('book text that reads like markup', () => {
  it('stays text in results, highlights, panel rows and notes (PDF and EPUB)', async () => {
    const page = await reader([B('p', '/b/words.pdf', 'pdf'), B('e', '/b/marks.epub', 'epub')])
    for (const [id, unit] of [['p', 6], ['e', 4]]) {
      await show(page, id, unit)
      await searchFor(page, 'data-rm')
      assert.match(await page.textContent('#vside .vres'), /<a data-rm=x>click<\/a>/)
      await select(page, '<a data-rm=x>click</a>')
      await page.click('#vsel [data-hc=y]')
      await page.click('#vside [data-hn]')
      assert.match(await page.evaluate(() => db.notes.at(-1).html), /<blockquote>&lt;a data-rm=x&gt;click&lt;\/a&gt;<\/blockquote>/)
      assert.equal(await page.evaluate(() => document.querySelectorAll('#viewer [data-rm], #viewer img[onerror]').length), 0)
      await page.click('[data-v=back]')
    }
    assert.deepEqual(page.errors, [])
  })
})
