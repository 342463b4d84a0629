// Every shortcut of the application, pressed as real key presses through the
// browser's input pipeline with the key and code a layout gives (the French
// layout's digit row gives "&", "é", "\"", "'"… on Digit1, Digit2…), and what
// none of them does under a dialog or the lock screen.
import { describe, it, before, after } from 'node:test'
import assert from 'node:assert/strict'
/* global db, tab, book, rd, drw, ci, openBook, openDraw, E */
import { setup } from './harness.mjs'
import { sealRecord } from './sealed-node.mjs'
import { fixture, giveFiles } from './books.mjs'

const NOTE = { id: 'n1', cat: 'c0', title: 'Plans', html: '<p>hello world</p>', ts: 1000, cr: 1000 }
const DB = { lang: 'en', theme: 'light', tour: 1, cats: [{ id: 'c0', name: 'Work' }], notes: [NOTE], todos: [] }
const BOOK = (id, path) => ({ id, path, name: id, fmt: 'epub', page: 1, max: 0, total: 0, secs: 0, cv: '' })
const FILES = { '/books/a.epub': fixture('epub', 'spine-edge-cases.epub'), '/books/b.epub': fixture('epub', 'pandoc-epub3.epub') }

let h
before(async () => { h = await setup() })
after(() => h.close())

// Windows virtual key codes: the browser maps editing keys (Ctrl+B, Tab…) through them.
const VK = { Tab: 9, Enter: 13, Escape: 27, ' ': 32, PageUp: 33, PageDown: 34, End: 35, Home: 36,
  ArrowLeft: 37, ArrowUp: 38, ArrowRight: 39, ArrowDown: 40, Delete: 46, Comma: 188, Equal: 187, Minus: 189 }
const vk = (key, code) => VK[key] || VK[code] || (/^(?:Key|Digit)(.)$/.exec(code)?.[1].charCodeAt(0) ?? 0)

// Presses `combo` ("Ctrl+Shift+F"; its last part is the key unless `key` is
// given, with `code` the physical key) as a trusted key press. Resolves with
// {taken} (whether the page suppressed the default), or null when a listener
// stopped the event before it reached the end of the window's listeners.
async function press(page, combo, key, code) {
  const parts = combo.split('+')
  const name = combo.endsWith('++') ? '+' : parts.pop()
  key = key ?? (name.length === 1 ? (parts.includes('Shift') ? name.toUpperCase() : name.toLowerCase()) : name)
  code = code ?? (/^[A-Za-z]$/.test(name) ? 'Key' + name.toUpperCase() : /^[0-9]$/.test(name) ? 'Digit' + name
    : { ',': 'Comma', '+': 'Equal', '-': 'Minus', ' ': 'Space' }[name] ?? name)
  const modifiers = (parts.includes('Alt') ? 1 : 0) | (parts.includes('Ctrl') ? 2 : 0) | (parts.includes('Shift') ? 8 : 0)
  page.cdp = page.cdp || await page.context().newCDPSession(page)
  await page.evaluate(() => {
    window.lastKey = null
    // Last of the window's listeners; it keeps the browser's own window, print and
    // find commands out of the test once it has seen what the page did.
    if (!window.keyProbe) {
      window.addEventListener('keydown', window.keyProbe = ev => {
        window.lastKey = { taken: ev.defaultPrevented, trusted: ev.isTrusted }
        if (ev.ctrlKey && !ev.altKey && /^[npf]$/i.test(ev.key)) ev.preventDefault()
      })
    }
  })
  const ev = { modifiers, key, code, windowsVirtualKeyCode: vk(key, code) }
  await page.cdp.send('Input.dispatchKeyEvent', { type: 'rawKeyDown', ...ev })
  await page.cdp.send('Input.dispatchKeyEvent', { type: 'keyUp', ...ev })
  const seen = await page.evaluate(() => window.lastKey)
  if (seen) assert.equal(seen.trusted, true)
  return seen && { taken: seen.taken }
}

// The Notes tab with the note open and its text selected, the focus in it.
async function notePage(opts = {}) {
  const page = await h.open({ storage: { plumo: DB }, ...opts })
  await page.evaluate(() => { window.printed = 0; window.print = () => { window.printed++ } })
  await page.click('[data-n="n1"]')
  await page.waitForFunction(() => document.getElementById('ed').isContentEditable)
  await page.evaluate(() => {
    const ed = document.getElementById('ed')
    ed.focus()
    getSelection().selectAllChildren(ed.querySelector('p'))
  })
  return page
}

// The reader showing the first section of an EPUB, or (cover view) the shelf of two books.
async function libPage(view, openIt) {
  const lib = { books: [BOOK('a', '/books/a.epub'), BOOK('b', '/books/b.epub')], secs: 0, view }
  const page = await h.open({ storage: { plumo: { ...DB, lib } } })
  await giveFiles(page, FILES)
  await page.click('button[data-tab=lib]')
  if (openIt) {
    await page.evaluate(() => openBook('a'))
    await page.waitForFunction(() => book && rd && document.querySelector('#vcount')?.textContent)
  }
  await page.evaluate(() => document.activeElement?.blur())
  return page
}

// The diagram editor over the note, one rectangle selected.
async function drawPage() {
  const page = await notePage()
  await page.evaluate(() => {
    openDraw({ o: [{ k: 'rect', x: 20, y: 20, w: 120, h: 70, tx: '', f: '#ffffff', s: '#1e293b', sw: 2, fs: 14 }] })
    drw.sel = 0
    document.querySelector('#md button').focus()
  })
  return page
}

const state = (page, fn, arg) => page.evaluate(fn, arg)
const block = page => state(page, () => {
  const p = document.getElementById('ed').firstElementChild
  return p.localName + (p.style.textAlign ? ':' + p.style.textAlign : '')
})
const listed = (page, tag) => state(page, tag => document.getElementById('ed').querySelector(tag + ' li')?.textContent, tag)
const inline = page => state(page, () => document.getElementById('ed').querySelector('p').innerHTML)
const openDialog = page => state(page, () => [...document.querySelectorAll('dialog[open]')].map(d => d.id || d.className || 'dialog').join())

// [keys, key and code when a layout gives others, where, what it does: set-up, check after the press]
const SHORTCUTS = [
  ['Ctrl+N', null, 'Tasks tab', 'switches to Notes and makes a note', async p => p.click('nav [data-tab="tasks"]'),
    async p => assert.deepEqual(await state(p, () => [tab, db.notes.length, db.notes[0].cat]), ['notes', 2, 'c0'])],
  ['Ctrl+F', null, 'Tasks tab', 'puts the focus in the note search', async p => p.click('nav [data-tab="tasks"]'),
    async p => assert.equal(await state(p, () => [tab, document.activeElement.id].join()), 'notes,q')],
  ['Ctrl+P', null, 'Notes tab', 'prints', null, async p => assert.equal(await state(p, () => window.printed), 1)],
  ['Ctrl+S', null, 'anywhere', 'saves now', null,
    async p => p.waitForFunction(() => document.getElementById('toast').textContent === '✓ Saved')],
  ['Ctrl+1', ['&', 'Digit1'], 'Tasks tab, French layout', 'shows Notes', async p => p.click('nav [data-tab="tasks"]'),
    async p => assert.equal(await state(p, () => tab), 'notes')],
  ['Ctrl+2', null, 'anywhere', 'shows Tasks', null, async p => assert.equal(await state(p, () => tab), 'tasks')],
  ['Ctrl+2', ['é', 'Digit2'], 'French layout', 'shows Tasks', null, async p => assert.equal(await state(p, () => tab), 'tasks')],
  ['Ctrl+3', ['"', 'Digit3'], 'French layout', 'shows the Library', null, async p => assert.equal(await state(p, () => tab), 'lib')],
  ['Ctrl+4', ["'", 'Digit4'], 'French layout, no protection', 'goes to Passwords, which first asks for a PIN', null,
    async p => p.waitForSelector('dialog.sec[open] input[type=password]')],
  ['Ctrl+,', null, 'anywhere', 'opens the settings', null, async p => p.waitForSelector('#dlg[open] [data-st=st_gen]')],
  ['Ctrl+Alt+L', null, 'anywhere, no protection', 'asks to lock, and says it is off', null,
    async p => p.waitForFunction(() => document.getElementById('toast').textContent.startsWith('Protection is OFF'))],
  ['Ctrl+Shift+B', null, 'anywhere', 'opens the backup export', null, async p => p.waitForSelector('dialog[open] input[name=enc]')],
  ['Ctrl+Shift+F', null, 'note open', 'shows the find bar', null,
    async p => assert.deepEqual(await state(p, () => [document.getElementById('fbar').hidden, document.activeElement.id]), [false, 'fi'])],
  ['Ctrl+Shift+M', null, 'note open', 'opens the formula editor', null, async p => p.waitForSelector('#md[open] textarea')],
  ['Ctrl+Shift+D', null, 'note open', 'opens the diagram editor', null, async p => assert.equal(await openDialog(p), 'md')],
  ['Ctrl+Shift+G', null, 'note open', 'opens the chart editor once charts are built', null, async (p, r) => {
    const built = await state(p, () => typeof E.chart === 'function')
    assert.equal(r.taken, built)
    assert.equal(await openDialog(p), built ? 'md' : '')
  }],
  ['Ctrl+Shift+T', null, 'note open', 'asks for a table', null, async p => p.waitForSelector('#dlg[open] input[data-n="r"]')],
  ['Ctrl+Shift+L', null, 'focus in the note', 'aligns left', async p => p.evaluate(() => document.execCommand('justifyCenter')),
    async p => assert.equal(await block(p), 'p:left')],
  ['Ctrl+Shift+E', null, 'focus in the note', 'centres', null, async p => assert.equal(await block(p), 'p:center')],
  ['Ctrl+Shift+R', null, 'focus in the note', 'aligns right', null, async p => assert.equal(await block(p), 'p:right')],
  ['Ctrl+Shift+J', null, 'focus in the note', 'justifies', null, async p => assert.equal(await block(p), 'p:justify')],
  ['Ctrl+Shift+7', ['&', 'Digit7'], 'focus in the note, US layout', 'makes a numbered list', null,
    async p => assert.equal(await listed(p, 'ol'), 'hello world')],
  ['Ctrl+Shift+7', ['7', 'Digit7'], 'focus in the note, French layout', 'makes a numbered list', null,
    async p => assert.equal(await listed(p, 'ol'), 'hello world')],
  ['Ctrl+Shift+8', ['*', 'Digit8'], 'focus in the note, US layout', 'makes a bullet list', null,
    async p => assert.equal(await listed(p, 'ul'), 'hello world')],
  ['Ctrl+Shift+8', ['8', 'Digit8'], 'focus in the note, French layout', 'makes a bullet list', null,
    async p => assert.equal(await listed(p, 'ul'), 'hello world')],
  ['Ctrl+Alt+1', null, 'focus in the note', 'makes heading 1', null, async p => assert.equal(await block(p), 'h1')],
  ['Ctrl+Alt+1', ['&', 'Digit1'], 'focus in the note, French layout', 'makes heading 1', null, async p => assert.equal(await block(p), 'h1')],
  ['Ctrl+Alt+2', ['é', 'Digit2'], 'focus in the note, French layout', 'makes heading 2', null, async p => assert.equal(await block(p), 'h2')],
  ['Ctrl+Alt+0', ['à', 'Digit0'], 'focus in the note, French layout', 'makes a normal paragraph',
    async p => p.evaluate(() => document.execCommand('formatBlock', false, 'h1')), async p => assert.equal(await block(p), 'p')],
  ['Ctrl+K', null, 'focus in the note', 'asks for a link', null, async p => p.waitForSelector('dialog[open] input')],
  ['Ctrl+B', null, 'focus in the note', 'bolds (the web view\'s key)', null, async p => assert.match(await inline(p), /^<b>hello world<\/b>$/)],
  ['Ctrl+I', null, 'focus in the note', 'italicises (the web view\'s key)', null, async p => assert.match(await inline(p), /^<i>hello world<\/i>$/)],
  ['Ctrl+U', null, 'focus in the note', 'underlines (the web view\'s key)', null, async p => assert.match(await inline(p), /^<u>hello world<\/u>$/)],
  ['Ctrl+Z', null, 'focus in the note', 'undoes (the web view\'s key)', async p => p.evaluate(() => document.execCommand('bold')),
    async p => assert.equal(await inline(p), 'hello world')],
  ['Ctrl+Y', null, 'focus in the note', 'redoes (the web view\'s key)', async p => p.evaluate(() => { document.execCommand('bold'); document.execCommand('undo') }),
    async p => assert.match(await inline(p), /^<b>hello world<\/b>$/)],
  ['Tab', null, 'caret in the last table cell', 'adds a row and moves into it', async p => p.evaluate(() => {
    const ed = document.getElementById('ed')
    ed.innerHTML = '<table><tbody><tr><td>a</td><td>b</td></tr></tbody></table>'
    getSelection().collapse(ed.querySelectorAll('td')[1].firstChild, 1)
  }), async p => assert.deepEqual(await state(p, () => [document.querySelectorAll('#ed tr').length,
    getSelection().anchorNode.parentElement.closest('tr').rowIndex]), [2, 1])],
  ['Enter', null, 'find field', 'goes to the next match', async p => findIn(p, 'o'),
    async p => assert.equal(await state(p, () => document.getElementById('fc').textContent), '2/2')],
  ['Shift+Enter', null, 'find field', 'goes to the previous match', async p => findIn(p, 'o'),
    async p => assert.equal(await state(p, () => document.getElementById('fc').textContent), '2/2')],
  ['Escape', null, 'find field', 'closes the bar', async p => findIn(p, 'o'),
    async p => assert.equal(await state(p, () => document.getElementById('fbar').hidden), true)],
]

async function findIn(page, q) {
  await page.evaluate(q => {
    E.find()
    const fi = document.getElementById('fi')
    fi.value = q
    fi.dispatchEvent(new Event('input'))
  }, q)
  await page.waitForFunction(() => document.getElementById('fc').textContent === '1/2')
}

// Keys of the reader, the cover view and the diagram editor: they stop or keep the event themselves.
const OWN = [
  ['ArrowRight', null, 'reader showing', 'next section', () => libPage('list', true),
    async p => p.waitForFunction(() => rd.unit === 1)],
  ['Ctrl+L', null, 'reader showing', 'full screen', () => libPage('list', true),
    async p => assert.equal(await state(p, () => document.body.classList.contains('fs')), true)],
  ['Ctrl+F', null, 'reader showing', 'search in the book, not in the notes', () => libPage('list', true),
    async p => assert.equal(await state(p, () => document.activeElement.id), 'vbq')],
  ['Ctrl+D', null, 'reader showing', 'bookmarks the page', () => libPage('list', true),
    async p => assert.equal(await state(p, () => book.bm.length), 1)],
  ['Ctrl++', null, 'reader showing', 'zooms in', () => libPage('list', true),
    async (p, r, before) => assert.ok(await state(p, () => rd.font) > before), p => state(p, () => rd.font)],
  ['T', ['t', 'KeyT'], 'reader showing', 'shows the contents', () => libPage('list', true),
    async p => assert.equal(await state(p, () => document.querySelector('#vtoc').hidden), false)],
  ['Ctrl+Alt+L', null, 'reader showing', 'full screen there, no lock', () => libPage('list', true), async p => {
    assert.equal(await state(p, () => document.body.classList.contains('fs')), true)
    assert.equal(await state(p, () => document.getElementById('toast').hidden), true)
  }],
  ['Ctrl+Alt+L', null, 'book open, Notes tab showing', 'locks (here: says protection is off)', async () => {
    const p = await libPage('list', true)
    await p.click('nav [data-tab="notes"]')
    return p
  }, async p => p.waitForFunction(() => document.getElementById('toast').textContent.startsWith('Protection is OFF'))],
  ['ArrowRight', null, 'Library tab, cover view', 'centres the next cover', () => libPage('flow', false),
    async p => assert.equal(await state(p, () => ci), 1)],
  ['Enter', null, 'Library tab, cover view', 'opens the centred book', () => libPage('flow', false),
    async p => p.waitForFunction(() => book && book.id === 'a')],
  ['Delete', null, 'diagram editor', 'deletes the selected shape', () => drawPage(),
    async p => assert.equal(await state(p, () => drw.o.length), 0)],
]

describe('shortcuts', () => {
  for (const [keys, layout, where, what, prepare, check] of SHORTCUTS) {
    it(`${keys}${layout ? ` ("${layout[0]}" on ${layout[1]})` : ''}, ${where}: ${what}`, async () => {
      const page = await notePage()
      if (prepare) await prepare(page)
      const r = await press(page, keys, ...(layout || []))
      // The web view's own editing keys are left to it.
      if (keys !== 'Ctrl+Shift+G') assert.deepEqual(r, { taken: !what.includes('the web view') })
      await check(page, r)
    })
  }

  for (const [keys, layout, where, what, make, check, measure] of OWN) {
    it(`${keys}, ${where}: ${what}`, async () => {
      const page = await make()
      const before = measure && await measure(page)
      await press(page, keys, ...(layout || []))
      await check(page, null, before)
    })
  }

  it('diagram editor: Ctrl+Z and Ctrl+Y undo and redo a deletion', async () => {
    const page = await drawPage()
    await press(page, 'Delete')
    await press(page, 'Ctrl+Z')
    assert.equal(await state(page, () => drw.o.length), 1)
    await press(page, 'Ctrl+Y')
    assert.equal(await state(page, () => drw.o.length), 0)
    assert.equal(await state(page, () => document.getElementById('md').open), true)
  })

  it('Escape leaves the reader\'s full screen', async () => {
    const page = await libPage('list', true)
    await press(page, 'Ctrl+L')
    await press(page, 'Escape')
    assert.equal(await state(page, () => document.body.classList.contains('fs')), false)
  })

  it('Ctrl+N without any category only switches to the Notes tab', async () => {
    const page = await h.open({ storage: { plumo: { ...DB, cats: [], notes: [] } } })
    await page.click('nav [data-tab="tasks"]')
    await page.focus('body')
    assert.deepEqual(await press(page, 'Ctrl+N'), { taken: true })
    assert.deepEqual(await state(page, () => [tab, db.notes.length]), ['notes', 0])
  })
})

describe('keys the page leaves alone', () => {
  it('leaves Ctrl+P outside the Notes tab, Ctrl+Shift+F there and Ctrl+\' on other layouts to the web view', async () => {
    const page = await notePage()
    await page.click('nav [data-tab="tasks"]')
    await page.focus('body')
    for (const [keys, key, code] of [['Ctrl+P'], ['Ctrl+Shift+F'], ["Ctrl+'", "'", 'Quote']]) {
      assert.deepEqual(await press(page, keys, key, code), { taken: false }, keys)
    }
    assert.deepEqual(await state(page, () => [tab, window.printed, db.notes.length]), ['tasks', 0, 1])
  })

  it('leaves characters AltGr types (Ctrl+Alt on Windows) to the note', async () => {
    const page = await notePage()
    assert.deepEqual(await press(page, 'Ctrl+Alt+0', '@', 'Digit0'), { taken: false })
    assert.deepEqual(await press(page, 'Ctrl+Alt+E', 'ę', 'KeyE'), { taken: false })
  })

  it('takes the note keys only with the focus in the note', async () => {
    const page = await notePage()
    await page.focus('#q')
    assert.deepEqual(await press(page, 'Ctrl+Alt+1'), { taken: false })
    assert.equal(await block(page), 'p')
  })

  it('leaves Ctrl+F to the reader while a book is open on another tab', async () => {
    const page = await libPage('list', true)
    await page.click('nav [data-tab="notes"]')
    await page.focus('body')
    assert.deepEqual(await press(page, 'Ctrl+F'), { taken: false })
    assert.notEqual(await state(page, () => document.activeElement.id), 'q')
  })
})

describe('keys under a dialog or the lock screen', () => {
  it('does nothing under an open dialog', async () => {
    const page = await notePage()
    await page.click('[data-e="tour"]')
    const combos = [['Ctrl+N'], ['Ctrl+F'], ['Ctrl+P'], ['Ctrl+S'], ['Ctrl+2'], ['Ctrl+2', 'é', 'Digit2'], ['Ctrl+,'],
      ['Ctrl+Alt+L'], ['Ctrl+Shift+B'], ['Ctrl+Shift+8', '*', 'Digit8'], ['Ctrl+Alt+1'], ['Ctrl+Shift+F'], ['Ctrl+K']]
    for (const [keys, key, code] of combos) {
      assert.deepEqual(await press(page, keys, key, code), { taken: false }, keys)
    }
    assert.deepEqual(await state(page, () => [tab, db.notes.length, document.querySelectorAll('dialog[open]').length,
      document.getElementById('ed').firstElementChild.localName, !!document.getElementById('fbar'), window.printed]),
    ['notes', 1, 1, 'p', false, 0])
    assert.equal(await state(page, () => document.querySelector('#dlg small').textContent), '1/5')
  })

  it('keeps a PIN typed after Ctrl+F in the PIN field, and no application key acts', async () => {
    const page = await h.open({ storage: { plumo: sealRecord(DB, '13579') } })
    await page.waitForSelector('#lock input')
    await page.focus('#lock input')
    for (const keys of ['Ctrl+F', 'Ctrl+N', 'Ctrl+2', 'Ctrl+,', 'Ctrl+S', 'Ctrl+Alt+L', 'Ctrl+Shift+B']) {
      assert.deepEqual(await press(page, keys), { taken: false }, keys)
    }
    await page.keyboard.type('1357')
    assert.deepEqual(await state(page, () => [document.activeElement.closest('#lock') !== null,
      document.querySelector('#lock input').value, document.getElementById('q').value, tab,
      document.querySelectorAll('dialog[open]').length]), [true, '1357', '', 'notes', 0])
  })
})
