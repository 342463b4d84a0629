// The machinery shared by drawings, charts and formulas: the large dialog, putting
// a figure into the note (at the caret left, at the end, in place), re-opening by
// double-click, and writing only into the note the dialog was opened for.
import { describe, it, before, after } from 'node:test'
import assert from 'node:assert/strict'
/* global readStore, modal, putFig, REOPEN, editing */
import { setup } from './harness.mjs'

const NOTE = { id: 'n1', cat: 'c0', title: 'Plans', html: '<p>one</p><p>two</p>', ts: 1000, cr: 1000 }
const OTHER = { id: 'n2', cat: 'c0', title: 'Other', html: '<p>other</p>', ts: 900, cr: 900 }
const db = notes => ({ lang: 'en', theme: 'light', tour: 1, cats: [{ id: 'c0', name: 'Work' }], notes, todos: [] })
const SVG = '<svg xmlns="http://www.w3.org/2000/svg" width="300" height="120" viewBox="0 0 300 120"></svg>'

let h
before(async () => { h = await setup() })
after(() => h.close())

async function openNote(notes = [NOTE, OTHER], id = 'n1') {
  const page = await h.open({ storage: { plumo: db(notes) } })
  await page.click(`[data-n="${id}"]`)
  await page.waitForFunction(() => document.getElementById('ed').isContentEditable)
  return page
}

async function storedHtml(page, id = 'n1') {
  await page.waitForFunction(id => {
    const n = JSON.parse(readStore('plumo')).notes.find(n => n.id === id)
    return n && n.html === document.getElementById('ed').innerHTML
  }, id, { timeout: 3000 })
  return page.evaluate(id => JSON.parse(readStore('plumo')).notes.find(n => n.id === id).html, id)
}

// A chart-like opener as a later file registers it: modal() for the dialog, putFig() on insert.
function registerOpener(page, kind) {
  return page.evaluate(kind => {
    window.opened = []
    REOPEN[kind] = (model, el) => {
      window.opened.push({ model, tag: el && el.tagName })
      modal(`<h2>${kind}</h2><button id="ins">ok</button>`)
    }
  }, kind)
}

const caretAfter = (page, sel) => page.evaluate(sel => {
  const ed = document.getElementById('ed')
  ed.focus()
  const t = ed.querySelector(sel).firstChild
  getSelection().collapse(t, t.length)
}, sel)

describe('large dialog', () => {
  it('is one reused modal dialog that empties when it closes', async () => {
    const page = await openNote()
    assert.equal(await page.evaluate(() => document.getElementById('md')), null, 'made on first use')
    const first = await page.evaluate(() => {
      const d = modal('<p id="a">first</p>')
      return { id: d.id, big: d.classList.contains('big'), open: d.open, modal: d.matches(':modal') }
    })
    assert.deepEqual(first, { id: 'md', big: true, open: true, modal: true })
    // A second call replaces the content of the same element, which stays open.
    const second = await page.evaluate(() => {
      const d = modal('<p id="b">second</p>')
      return { same: d === document.getElementById('md'), a: !!d.querySelector('#a'), b: !!d.querySelector('#b'),
        count: document.querySelectorAll('dialog#md').length }
    })
    assert.deepEqual(second, { same: true, a: false, b: true, count: 1 })
    // The close event of the first showing arrives after the second: it must not empty it.
    await page.evaluate(() => new Promise(r => setTimeout(r, 0)))
    assert.equal(await page.$eval('#md', d => d.open && !!d.querySelector('#b')), true)
    await page.keyboard.press('Escape')
    await page.waitForFunction(() => !document.getElementById('md')?.open)
    assert.equal(await page.$eval('#md', d => d.innerHTML), '')
    const width = await page.evaluate(() => { modal('<p>x</p>'); return document.getElementById('md').getBoundingClientRect().width })
    assert.equal(width, 1000, 'min(96% of 1240, 1000)')
    assert.deepEqual(page.errors, [])
  })

  it('keeps the page keys away from the note while it is open', async () => {
    const page = await openNote()
    await page.evaluate(() => modal('<input id="f">'))
    await page.focus('#md #f')
    const notes = await page.evaluate(() => JSON.parse(readStore('plumo')).notes.length)
    await page.keyboard.press('Control+n')
    assert.equal(await page.evaluate(() => db.notes.length), notes, 'Ctrl+N typed in the dialog makes no note')
    assert.equal(await page.evaluate('cur'), 'n1')
  })
})

describe('putting figures into the note', () => {
  it('inserts at the caret left in the note before the dialog took the focus', async () => {
    const page = await openNote()
    await caretAfter(page, 'p')
    await page.evaluate(() => modal('<input id="f">'))
    await page.focus('#md #f')
    const ok = await page.evaluate(svg => putFig('chart', { t: 'bar', title: 'a "b" & <c>' }, svg), SVG)
    assert.equal(ok, true)
    const html = await storedHtml(page)
    assert.equal(html, '<p>one</p><figure class="fig" data-k="chart" ' +
      'data-j="{&quot;t&quot;:&quot;bar&quot;,&quot;title&quot;:&quot;a \\&quot;b\\&quot; &amp; &lt;c&gt;&quot;}" ' +
      `contenteditable="false">${SVG}</figure><p><br></p><p>two</p>`)
    assert.equal(await page.evaluate(() => document.getElementById('md')?.open === true), false, 'the dialog is closed first')
    const model = await page.$eval('#ed figure', f => JSON.parse(f.dataset.j))
    assert.deepEqual(model, { t: 'bar', title: 'a "b" & <c>' })
  })

  it('inserts once at the start of the note, where the editor reports failure after inserting', async () => {
    const page = await openNote()
    await page.evaluate(() => {
      const ed = document.getElementById('ed')
      ed.focus()
      getSelection().collapse(ed.querySelector('p').firstChild, 0)
    })
    await page.evaluate(svg => { modal('<p>x</p>'); putFig('draw', { o: [] }, svg) }, SVG)
    const html = await storedHtml(page)
    assert.equal(html, '<figure class="fig" data-k="draw" data-j="{&quot;o&quot;:[]}" contenteditable="false">' + SVG +
      '</figure><p><br></p><p>one</p><p>two</p>')
  })

  it('appends at the end of the note when the caret was never in it', async () => {
    const page = await openNote()
    await page.evaluate(() => { getSelection().removeAllRanges(); document.getElementById('q').focus() })
    await page.evaluate(svg => { modal('<p>x</p>'); putFig('draw', { o: [] }, svg) }, SVG)
    const html = await storedHtml(page)
    assert.match(html, /^<p>one<\/p><p>two<\/p><figure class="fig" data-k="draw"[^>]*><svg[^]*<\/figure><p><br><\/p>$/)
  })

  it('writes only into the note the dialog was opened for', async () => {
    const page = await openNote()
    await caretAfter(page, 'p')
    await page.evaluate(() => modal('<p>x</p>'))
    // A note switched under the open dialog (a key or a script): the insert must not land there.
    await page.evaluate(() => open('n2'))
    const ok = await page.evaluate(svg => putFig('draw', { o: [] }, svg), SVG)
    assert.equal(ok, false)
    assert.equal(await page.$eval('#ed', e => e.innerHTML), '<p>other</p>')
    assert.match(await page.$eval('#toast', t => t.textContent), /nothing was written/)
    const stored = await page.evaluate(() => JSON.parse(readStore('plumo')).notes.map(n => n.html))
    assert.deepEqual(stored, [NOTE.html, OTHER.html])
  })
})

describe('re-opening figures', () => {
  it('opens the dialog of the figure kind by double-click and replaces that figure in place', async () => {
    const fig = '<figure class="fig" data-k="chart" data-j="{&quot;t&quot;:&quot;line&quot;}" contenteditable="false">' + SVG + '</figure>'
    const page = await openNote([{ ...NOTE, html: '<p>one</p>' + fig + '<p>two</p>' + fig }, OTHER])
    await registerOpener(page, 'chart')
    await page.dblclick('#ed figure >> nth=1')
    assert.deepEqual(await page.evaluate(() => window.opened), [{ model: { t: 'line' }, tag: 'FIGURE' }])
    assert.equal(await page.evaluate(() => editing === document.querySelectorAll('#ed figure')[1]), true)
    const svg2 = SVG.replace('300', '310')
    await page.evaluate(svg => putFig('chart', { t: 'pie' }, svg), svg2)
    const html = await storedHtml(page)
    assert.equal(html, '<p>one</p>' + fig + '<p>two</p>' +
      `<figure class="fig" data-k="chart" data-j="{&quot;t&quot;:&quot;pie&quot;}" contenteditable="false">${svg2}</figure>`)
    assert.equal(await page.evaluate(() => editing), null)
  })

  it('forgets the figure when the dialog is cancelled: the next dialog inserts anew', async () => {
    const fig = '<figure class="fig" data-k="chart" data-j="{}" contenteditable="false">' + SVG + '</figure>'
    const page = await openNote([{ ...NOTE, html: '<p>one</p>' + fig }, OTHER])
    await registerOpener(page, 'chart')
    await page.dblclick('#ed figure')
    await page.keyboard.press('Escape')
    await page.waitForFunction(() => !document.getElementById('md')?.open && editing === null)
    await page.evaluate(svg => { modal('<p>new</p>'); putFig('chart', { t: 'bar' }, svg) }, SVG)
    const html = await storedHtml(page)
    assert.equal((html.match(/<figure/g) || []).length, 2)
    assert.match(html, /data-j="\{\}"/, 'the first figure is untouched')
  })

  it('does not write into a figure that left the note while its dialog was open', async () => {
    const fig = '<figure class="fig" data-k="chart" data-j="{}" contenteditable="false">' + SVG + '</figure>'
    const page = await openNote([{ ...NOTE, html: '<p>one</p>' + fig }, OTHER])
    await registerOpener(page, 'chart')
    await page.dblclick('#ed figure')
    await page.evaluate(() => { document.querySelector('#ed figure').remove() })
    assert.equal(await page.evaluate(svg => putFig('chart', { t: 'bar' }, svg), SVG), false)
    assert.equal(await page.$eval('#ed', e => e.innerHTML), '<p>one</p>')
  })

  it('ignores double-clicks outside figures and without an open note', async () => {
    const page = await openNote()
    await registerOpener(page, 'draw')
    await page.dblclick('#ed p')
    assert.deepEqual(await page.evaluate(() => window.opened), [])
    assert.equal(await page.evaluate(() => document.getElementById('md')?.open === true), false)
    assert.deepEqual(page.errors, [])
  })
})
