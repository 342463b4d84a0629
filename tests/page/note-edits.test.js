// The open note's stored markup after every kind of edit: the note keeps the
// surface's markup piece by piece, and a piece kept past a change inside it
// would silently store an older text.
import { describe, it, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { setup } from './harness.mjs'

/* global db, cur, touch, noteMarkup */

const PIC = 'data:image/png;base64,' + 'iVBORw0KGgo'.repeat(4000)
const HTML = `<h2>Plan</h2><p>first <b>bold</b> line</p><p><img src="${PIC}" width="40"> caption</p>` +
  '<ul><li>one</li><li>two <i>deep <u>er</u></i></li></ul><table><tbody><tr><td>cell</td></tr></tbody></table>' +
  '<pre>\ncode &lt;x&gt;</pre><p>last line</p>'
const DB = { lang: 'en', theme: 'light', tour: 1, cats: [{ id: 'c0', name: 'Work' }], todos: [],
  notes: [{ id: 'n1', cat: 'c0', title: 'Plans', html: HTML, ts: 2, cr: 2 }, { id: 'n2', cat: 'c0', title: 'Other', html: '<p>other</p>', ts: 1, cr: 1 }] }

// Puts the caret at the end of the text of the first element matching sel.
const caretIn = sel => {
  const r = document.createRange()
  r.selectNodeContents(document.getElementById('ed').querySelector(sel))
  r.collapse(false)
  getSelection().removeAllRanges()
  getSelection().addRange(r)
}

// Each edit: keys typed after placing the caret, or a change made in the page.
const EDITS = [
  { name: 'typing at the end of a paragraph', caret: 'p', keys: ['Space', 'm', 'o', 'r', 'e'] },
  { name: 'typing after a picture in its paragraph', caret: 'p:nth-of-type(2)', keys: ['x', 'y'] },
  { name: 'typing in a table cell', caret: 'td', keys: ['z'] },
  { name: 'typing deep inside nested marks', caret: 'u', keys: ['w'] },
  { name: 'Enter splitting a list item', caret: 'li', keys: ['Enter', 'n', 'e', 'w'] },
  { name: 'Backspace joining two paragraphs', caret: 'p:last-child', keys: ['Home', 'Backspace'] },
  { name: 'a picture resized', change: () => { document.querySelector('#ed img').width = 90 } },
  { name: 'bold across two paragraphs', change: () => {
    const texts = document.createTreeWalker(document.getElementById('ed'), NodeFilter.SHOW_TEXT)
    const first = texts.nextNode()
    let last = first
    while (texts.nextNode()) last = texts.currentNode
    const r = document.createRange()
    r.setStart(first, 1)
    r.setEnd(last, 1)
    getSelection().removeAllRanges()
    getSelection().addRange(r)
    document.execCommand('bold')
  } },
  { name: 'a paragraph taken out, changed while out, and put back', change: async () => {
    const ed = document.getElementById('ed')
    const p = ed.querySelector('p')
    const next = p.nextSibling
    p.remove()
    await new Promise(r => setTimeout(r))
    p.querySelector('b').firstChild.appendData(' changed while out')
    p.setAttribute('class', 'moved')
    ed.insertBefore(p, next)
  } },
  { name: 'a node moved from one block into another', change: () => {
    const ed = document.getElementById('ed')
    ed.querySelector('li').append(ed.querySelector('b'))
  } },
  { name: 'top-level text and a comment with characters to escape', change: () => {
    const ed = document.getElementById('ed')
    ed.prepend('a & b < c > d\u00a0e "f"', document.createComment(' kept '))
    ed.firstChild.appendData(' & more')
  } },
  { name: 'another note opened and this one opened again', change: () => {
    document.querySelector('[data-n="n2"]').click()
    document.querySelector('[data-n="n1"]').click()
  } },
]

let h, page
before(async () => {
  h = await setup()
  page = await h.open({ storage: { plumo: DB } })
  await page.click('[data-n="n1"]')
  await page.focus('#ed')
})
after(() => h.close())

describe('the open note keeps the surface markup', () => {
  for (const edit of EDITS) {
    it(`after ${edit.name}`, async () => {
      // Every piece known before the edit, so a stale one would show.
      await page.evaluate(() => noteMarkup())
      if (edit.caret) {
        await page.evaluate(caretIn, edit.caret)
        for (const k of edit.keys) await page.keyboard.press(k)
      } else {
        await page.evaluate(`(${edit.change})()`)
      }
      const r = await page.evaluate(() => {
        const now = noteMarkup()
        touch()
        return { now, stored: db.notes.find(n => n.id === cur).html, html: document.getElementById('ed').innerHTML }
      })
      assert.equal(r.now, r.html)
      assert.equal(r.stored, r.html)
      // The same once the change's records have reached the watcher on their own.
      await page.evaluate(() => new Promise(r => setTimeout(r)))
      assert.equal(await page.evaluate(() => noteMarkup()), await page.evaluate(() => document.getElementById('ed').innerHTML))
    })
  }
})
