// Shortcuts: the global keys, the application's and the editor's, on any layout.
import { describe, it, before, after } from 'node:test'
import assert from 'node:assert/strict'
/* global db, tab */
import { setup } from './harness.mjs'
import { sealRecord } from './sealed-node.mjs'

const NOTE = { id: 'n1', cat: 'c0', title: 'Plans', html: '<p>hello world</p>', ts: 1000, cr: 1000 }
const DB = { lang: 'en', theme: 'light', tour: 1, cats: [{ id: 'c0', name: 'Work' }], notes: [NOTE], todos: [] }

let h
before(async () => { h = await setup() })
after(() => h.close())

// A key press as the layout reports it, sent to the focused element.
function press(page, key, code, mods = {}) {
  return page.evaluate(([key, code, mods]) => {
    const ev = new KeyboardEvent('keydown', { key, code, bubbles: true, cancelable: true, ctrlKey: true, ...mods })
    ;(document.activeElement || document.body).dispatchEvent(ev)
    return ev.defaultPrevented
  }, [key, code, mods])
}

async function notePage(opts = {}) {
  const page = await h.open({ storage: { plumo: DB }, ...opts })
  await page.evaluate(() => { window.printed = 0; window.print = () => { window.printed++ } })
  await page.click('[data-n="n1"]')
  await page.waitForFunction(() => document.getElementById('ed').isContentEditable)
  await page.evaluate(() => {
    const ed = document.getElementById('ed')
    ed.focus()
    getSelection().selectAllChildren(ed.querySelector('p').firstChild.parentNode)
  })
  return page
}

const listed = (page, tag) => page.evaluate(tag => document.getElementById('ed').querySelector(tag + ' li')?.textContent, tag)
const block = page => page.evaluate(() => {
  const p = document.getElementById('ed').firstElementChild
  return p.localName + (p.style.textAlign ? ':' + p.style.textAlign : '') + (p.getAttribute('align') ? ':' + p.getAttribute('align') : '')
})

describe('shortcuts', () => {
  // [keys (key, code, modifiers), what it does, checked after]
  const EDITOR = [
    ['Ctrl+Shift+L', ['L', 'KeyL', { shiftKey: true }], async p => {
      await p.evaluate(() => document.execCommand('justifyCenter'))
      await press(p, 'L', 'KeyL', { shiftKey: true })
      assert.doesNotMatch(await block(p), /center/)
    }],
    ['Ctrl+Shift+E', ['E', 'KeyE', { shiftKey: true }], async p => assert.match(await block(p), /center/)],
    ['Ctrl+Shift+R', ['R', 'KeyR', { shiftKey: true }], async p => assert.match(await block(p), /right/)],
    ['Ctrl+Shift+J', ['J', 'KeyJ', { shiftKey: true }], async p => assert.match(await block(p), /justify/)],
    ['Ctrl+Shift+7 (US "&")', ['&', 'Digit7', { shiftKey: true }], async p => assert.equal(await listed(p, 'ol'), 'hello world')],
    ['Ctrl+Shift+7 (French "7")', ['7', 'Digit7', { shiftKey: true }], async p => assert.equal(await listed(p, 'ol'), 'hello world')],
    ['Ctrl+Shift+8 (US "*")', ['*', 'Digit8', { shiftKey: true }], async p => assert.equal(await listed(p, 'ul'), 'hello world')],
    ['Ctrl+Shift+8 (French "8")', ['8', 'Digit8', { shiftKey: true }], async p => assert.equal(await listed(p, 'ul'), 'hello world')],
    ['Ctrl+Alt+1', ['1', 'Digit1', { altKey: true }], async p => assert.equal(await block(p), 'h1')],
    ['Ctrl+Alt+1 (French "&")', ['&', 'Digit1', { altKey: true }], async p => assert.equal(await block(p), 'h1')],
    ['Ctrl+Alt+2 (French "é")', ['é', 'Digit2', { altKey: true }], async p => assert.equal(await block(p), 'h2')],
    ['Ctrl+Alt+0 (French "à")', ['à', 'Digit0', { altKey: true }], async p => {
      await p.evaluate(() => document.execCommand('formatBlock', false, 'h1'))
      await press(p, 'à', 'Digit0', { altKey: true })
      assert.equal(await block(p), 'p')
    }],
    ['Ctrl+K', ['k', 'KeyK', {}], async p => assert.ok(await p.$('dialog[open] input'))],
    ['Ctrl+Shift+F', ['F', 'KeyF', { shiftKey: true }], async p => assert.equal(await p.$eval('#fbar', b => b.hidden), false)],
  ]
  for (const [name, [key, code, mods], check] of EDITOR) {
    it(`${name} acts in the note`, async () => {
      const page = await notePage()
      assert.equal(await press(page, key, code, mods), true)
      await check(page)
    })
  }

  it('leaves a character AltGr types (Ctrl+Alt on Windows) to the note', async () => {
    const page = await notePage()
    assert.equal(await press(page, '@', 'Digit0', { altKey: true }), false)
    assert.equal(await press(page, 'ę', 'KeyE', { altKey: true }), false)
  })

  it('takes the note keys only with the focus in the note', async () => {
    const page = await notePage()
    await page.focus('#q')
    assert.equal(await press(page, '1', 'Digit1', { altKey: true }), false)
    assert.equal(await block(page), 'p')
  })

  const APP = [
    ['Ctrl+1 (French "&")', ['&', 'Digit1'], 'tasks', async p => assert.equal(await p.evaluate(() => tab), 'notes')],
    ['Ctrl+2 (French "é")', ['é', 'Digit2'], 'notes', async p => assert.equal(await p.evaluate(() => tab), 'tasks')],
    ['Ctrl+3 (French \'"\')', ['"', 'Digit3'], 'notes', async p => assert.equal(await p.evaluate(() => tab), 'lib')],
    ['Ctrl+2', ['2', 'Digit2'], 'notes', async p => assert.equal(await p.evaluate(() => tab), 'tasks')],
    ['Ctrl+N from the Tasks tab', ['n', 'KeyN'], 'tasks', async p => {
      assert.equal(await p.evaluate(() => tab), 'notes')
      assert.equal(await p.evaluate(() => db.notes.length), 2)
    }],
    ['Ctrl+F', ['f', 'KeyF'], 'tasks', async p => {
      assert.equal(await p.evaluate(() => [tab, document.activeElement.id].join()), 'notes,q')
    }],
    ['Ctrl+P on the Notes tab', ['p', 'KeyP'], 'notes', async p => assert.equal(await p.evaluate(() => window.printed), 1)],
    ['Ctrl+S', ['s', 'KeyS'], 'notes', async p => {
      await p.waitForFunction(() => document.getElementById('toast').textContent === '✓ Saved')
    }],
    ['Ctrl+,', [',', 'Comma'], 'notes', async p => {
      await p.waitForSelector('#dlg[open] [data-st=st_gen]')
    }],
  ]
  for (const [name, [key, code], from, check] of APP) {
    it(`${name} acts from the ${from} tab`, async () => {
      const page = await notePage()
      if (from !== 'notes') await page.click(`nav [data-tab="${from}"]`)
      await page.focus('body')
      assert.equal(await press(page, key, code), true)
      await check(page)
    })
  }

  it('leaves Ctrl+P outside the Notes tab, Ctrl+Shift+F to the web view and Ctrl+\' on other layouts alone', async () => {
    const page = await notePage()
    await page.click('nav [data-tab="tasks"]')
    assert.equal(await press(page, 'p', 'KeyP'), false)
    assert.equal(await page.evaluate(() => window.printed), 0)
    assert.equal(await press(page, 'F', 'KeyF', { shiftKey: true }), false)
    assert.equal(await press(page, "'", 'Quote'), false)
    assert.equal(await page.evaluate(() => tab), 'tasks')
  })

  it('leaves Ctrl+F to the reader while a book is open', async () => {
    const page = await notePage()
    await page.evaluate(() => { document.getElementById('viewer').hidden = false })
    await page.focus('body')
    assert.equal(await press(page, 'f', 'KeyF'), false)
    assert.notEqual(await page.evaluate(() => document.activeElement.id), 'q')
  })

  it('does nothing under an open dialog', async () => {
    const page = await notePage()
    await page.click('[data-e="tour"]')
    const keys = [['n', 'KeyN', {}], ['f', 'KeyF', {}], ['p', 'KeyP', {}], ['8', 'Digit8', { shiftKey: true }],
      ['1', 'Digit1', { altKey: true }], ['F', 'KeyF', { shiftKey: true }], ['k', 'KeyK', {}]]
    for (const [key, code, mods] of keys) {
      await page.evaluate(() => document.getElementById('ed').focus())
      assert.equal(await press(page, key, code, mods), false, key)
    }
    assert.deepEqual(await page.evaluate(() => [tab, db.notes.length, document.querySelectorAll('dialog[open]').length,
      document.getElementById('ed').firstElementChild.localName, !!document.getElementById('fbar')]), ['notes', 1, 1, 'p', false])
  })

  it('keeps a PIN typed after Ctrl+F in the PIN field of the lock screen', async () => {
    const page = await h.open({ storage: { plumo: sealRecord(DB, '13579') } })
    await page.waitForSelector('#lock input')
    await page.focus('#lock input')
    await page.keyboard.press('Control+f')
    await page.keyboard.press('Control+n')
    await page.keyboard.type('1357')
    assert.deepEqual(await page.evaluate(() => [document.activeElement.closest('#lock') !== null,
      document.querySelector('#lock input').value, document.getElementById('q').value, tab]), [true, '1357', '', 'notes'])
  })
})
