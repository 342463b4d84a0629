// Dialogs over the note: keys stay out from under them, and a dialog writes only into the place it was opened from.
import { describe, it, before, after } from 'node:test'
import assert from 'node:assert/strict'
/* global readStore, modalShown, takePlace, backToPlace */
import { setup } from './harness.mjs'

const note = (id, html) => ({ id, cat: 'c0', title: id, html, ts: 1000, cr: 1000 })
const DB = { lang: 'en', theme: 'light', tour: 1, cats: [{ id: 'c0', name: 'Work' }], todos: [],
  notes: [note('n1', '<p>alpha beta</p>'), note('n2', '<p>gamma delta</p>')] }

let h
before(async () => { h = await setup() })
after(() => h.close())

async function openNote(page, id) {
  await page.click(`[data-n="${id}"]`)
  await page.waitForFunction(() => document.getElementById('ed').isContentEditable)
}

function selectWord(page, word) {
  return page.evaluate(word => {
    const ed = document.getElementById('ed')
    const tn = document.createTreeWalker(ed, NodeFilter.SHOW_TEXT).nextNode()
    const at = tn.data.indexOf(word)
    ed.focus()
    const r = document.createRange()
    r.setStart(tn, at)
    r.setEnd(tn, at + word.length)
    getSelection().removeAllRanges()
    getSelection().addRange(r)
  }, word)
}

describe('dialog guard', () => {
  it('knows a modal dialog from a closed or non-modal one', async () => {
    const page = await h.open({ storage: { plumo: DB } })
    const states = await page.evaluate(() => {
      const d = document.getElementById('dlg')
      const out = [modalShown()]
      d.show()
      out.push(modalShown())
      d.close()
      d.showModal()
      out.push(modalShown())
      d.close()
      out.push(modalShown())
      return out
    })
    assert.deepEqual(states, [false, false, true, false])
  })

  const PLACES = [
    ['the same note, untouched', () => {}, true],
    ['another note opened meanwhile', () => open('n2'), false],
    ['the same note opened again', () => open('n1'), false],
    ['the note closed', () => open(null), false],
    ['the selected text removed from the surface', () => { document.getElementById('ed').innerHTML = '<p>other</p>' }, false],
  ]
  for (const [name, meanwhile, ok] of PLACES) {
    it(`puts the selection back only where it was taken: ${name}`, async () => {
      const page = await h.open({ storage: { plumo: DB } })
      await openNote(page, 'n1')
      await selectWord(page, 'beta')
      const r = await page.evaluate(src => {
        const place = takePlace()
        getSelection().removeAllRanges()
        ;(0, eval)('(' + src + ')')()
        return [backToPlace(place), getSelection().toString()]
      }, meanwhile.toString())
      assert.equal(r[0], ok)
      if (ok) assert.equal(r[1], 'beta')
    })
  }

  it('makes no link when another note was opened while the prompt showed', async () => {
    const page = await h.open({ storage: { plumo: DB } })
    await openNote(page, 'n1')
    await selectWord(page, 'beta')
    await page.click('[data-e="link"]')
    await page.waitForSelector('dialog[open] input')
    await page.evaluate(() => open('n2'))
    await page.fill('dialog[open] input', 'example.org')
    await page.keyboard.press('Enter')
    await page.waitForFunction(() => !document.querySelector('dialog[open]'))
    const notes = await page.evaluate(async () => {
      await window.__PLUMO_FLUSH__()
      return JSON.parse(readStore('plumo')).notes.map(n => n.html)
    })
    assert.deepEqual(notes, ['<p>alpha beta</p>', '<p>gamma delta</p>'])
    assert.equal(await page.$eval('#ed', e => e.querySelector('a')), null)
  })

  it('still makes the link when the note stayed open', async () => {
    const page = await h.open({ storage: { plumo: DB } })
    await openNote(page, 'n1')
    await selectWord(page, 'beta')
    await page.click('[data-e="link"]')
    await page.fill('dialog[open] input', 'example.org')
    await page.keyboard.press('Enter')
    await page.waitForFunction(() => document.getElementById('ed').querySelector('a'))
    assert.equal(await page.$eval('#ed a', a => [a.getAttribute('href'), a.textContent].join(' ')), 'https://example.org beta')
  })
})
