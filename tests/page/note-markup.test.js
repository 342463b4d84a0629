// Note markup from outside (a restored backup, an older version): opening,
// searching and the app's own elements must not be touched by what it holds.
import { describe, it, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { setup, stored } from './harness.mjs'

/* global db, toast, render, searchText, htmlText */

let h
before(async () => { h = await setup() })
after(async () => { await h.close() })

const HOSTILE = '<style>body { display: none } #toast { color: rgb(1, 2, 3) }</style>' +
  '<p>needle <span data-i="notes">mine</span> &constructor; &toString;</p>' +
  '<div id="toast">fake toast</div><dialog id="dlg" open>fake dialog</dialog><p id="ttl">fake title</p>' +
  '<'.repeat(40000) + ' tail'
const DB = {
  lang: 'en', theme: 'light', tour: 1, cats: [{ id: 'c0', name: 'Work' }], todos: [],
  notes: [
    { id: 'bad', cat: 'c0', title: 'Outside', html: HOSTILE, ts: 2, cr: 2 },
    { id: 'ok', cat: 'c0', title: 'Plain', html: '<p>plain words</p>', ts: 1, cr: 1 },
  ],
}

describe('note markup from outside', () => {
  it('reads the visible text of 40 000 unclosed tags in one pass', async () => {
    const page = await h.open({ storage: { plumo: DB } })
    const r = await page.evaluate(() => {
      const t0 = performance.now()
      const text = htmlText('<'.repeat(40000) + '<a'.repeat(40000) + '<b x="'.repeat(20000) + '<script>'.repeat(20000))
      return { ms: performance.now() - t0, lone: text.trim() === '<'.repeat(40000) }
    })
    assert.ok(r.ms < 1000, `took ${r.ms} ms`)
    assert.equal(r.lone, true, 'a lone "<" is text; tags, closed or not, are not')
    await page.context().close()
  })

  it('searches such a note without decoding entity names into code', async () => {
    const page = await h.open({ storage: { plumo: DB } })
    const text = await page.evaluate(() => searchText(db.notes[0]))
    assert.match(text, /needle mine &constructor; &tostring;/)
    assert.doesNotMatch(text, /function|native code/)
    await page.fill('#q', 'needle')
    assert.deepEqual(await page.$$eval('#items .it', els => els.map(e => e.dataset.n)), ['bad'])
    await page.fill('#q', 'function')
    assert.deepEqual(await page.$$eval('#items .it', els => els.length), 0)
    await page.context().close()
  })

  it('opens it without restyling the app, taking over its elements or having its text rewritten', async () => {
    const page = await h.open({ storage: { plumo: DB } })
    await page.click('[data-n="bad"]')
    const r = await page.evaluate(() => {
      const ed = document.getElementById('ed')
      render()
      toast('real toast')
      const real = document.querySelector('body > #toast')
      return {
        display: getComputedStyle(document.body).display,
        styles: ed.querySelectorAll('style').length,
        ids: ed.querySelectorAll('[id]').length,
        mine: ed.textContent.includes('mine'),
        toast: [real.textContent, real.hidden, getComputedStyle(real).color !== 'rgb(1, 2, 3)'],
        title: document.querySelector('#pane > #ttl').value,
        dialogs: document.querySelectorAll('dialog[open]').length,
      }
    })
    assert.deepEqual(r, {
      display: 'flex', styles: 0, ids: 0, mine: true, toast: ['real toast', false, true], title: 'Outside', dialogs: 0,
    })
    // What is stored after an edit is the cleaned markup.
    await page.click('#ed')
    await page.keyboard.press('Control+End')
    await page.keyboard.type('!')
    const html = await stored(page, 'plumo').then(t => JSON.parse(t).notes[0].html)
    assert.doesNotMatch(html, /<style|id="|data-i=/)
    assert.deepEqual(page.errors, [])
    await page.context().close()
  })

  it('keeps the app\'s own elements even when a note\'s surface holds their ids', async () => {
    const page = await h.open({ storage: { plumo: DB } })
    await page.click('[data-n="ok"]')
    const r = await page.evaluate(() => {
      const ed = document.getElementById('ed')
      // As an edit could leave them, with no cleaning in between.
      ed.insertAdjacentHTML('afterbegin', '<div id="toast">inner</div><span id="q" data-i="notes">kept</span>')
      toast('shown')
      document.getElementById('q').value = ''
      render()
      return [document.querySelector('body > #toast').textContent, ed.querySelector('#toast').textContent, ed.querySelector('[data-i]').textContent]
    })
    assert.deepEqual(r, ['shown', 'inner', 'kept'])
    assert.deepEqual(page.errors, [])
    await page.context().close()
  })
})
