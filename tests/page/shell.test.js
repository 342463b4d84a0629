// The application shell: categories, the notes list and its search, editing
// a note, toasts and dialogs, the URL opener, click delegation and global keys.
import { describe, it, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { setup } from './harness.mjs'

// Page globals used inside page.evaluate callbacks.
/* global db, cat, cur, toast, esc, open_, render, save, readStore */

let h
before(async () => { h = await setup() })
after(async () => { await h.close() })

const T0 = Date.parse('2024-03-05T09:00:00Z')
const base = (extra = {}) => ({
  lang: 'en', theme: 'light', tour: 1,
  cats: [{ id: 'c0', name: 'Work' }, { id: 'c1', name: 'Home' }, { id: 'c2', name: 'Empty' }],
  notes: [
    { id: 'n1', cat: 'c0', title: 'One', html: '<p>first</p>', ts: T0 + 1, cr: T0 },
    { id: 'n2', cat: 'c0', title: 'Two', html: '<p>second</p>', ts: T0 + 2, cr: T0 },
    { id: 'n3', cat: 'c0', title: 'Three', html: '<p>third</p>', ts: T0 + 3, cr: T0 },
    { id: 'n4', cat: 'c1', title: 'Four', html: '<p>fourth</p>', ts: T0 + 4, cr: T0 },
  ],
  todos: [],
  ...extra,
})
const openWith = (db, opts = {}) => h.open({ storage: { plumo: db }, ...opts })
const listed = page => page.$$eval('#items .it', els => els.map(e => e.dataset.n))
const openAsks = page => page.locator('body > dialog[open]:not(#dlg)')

// Answers the newest yes/no dialog (true, false or 'esc') and returns its question.
async function answer(page, yes) {
  const d = openAsks(page).last()
  await d.waitFor()
  const text = await d.locator('p').textContent()
  if (yes === 'esc') await page.keyboard.press('Escape')
  else await d.locator(yes ? 'button[value="y"]' : 'button[value="n"]').click()
  return text
}

describe('categories', () => {
  const cases = [
    { name: 'three notes, no to the first question', id: 'c0', answers: [false], asked: 2, removed: false },
    { name: 'three notes, no to the second question', id: 'c0', answers: [true, false], asked: 2, removed: false },
    { name: 'three notes, yes to both', id: 'c0', answers: [true, true], asked: 2, removed: true },
    { name: 'three notes, Escape on the second question', id: 'c0', answers: [true, 'esc'], asked: 2, removed: false },
    { name: 'empty, no', id: 'c2', answers: [false], asked: 1, removed: false },
    { name: 'empty, yes', id: 'c2', answers: [true], asked: 1, removed: true },
  ]
  for (const c of cases) {
    it(`asks before deleting a category: ${c.name}`, async () => {
      const page = await openWith(base())
      await page.click('[data-n="n4"]')
      await page.click('[data-cat="c0"]')
      await page.click(`[data-dc="${c.id}"]`)
      const questions = []
      for (const a of c.answers) questions.push(await answer(page, a))
      await page.waitForFunction(() => !document.querySelector('body > dialog[open]:not(#dlg)'))
      if (c.id === 'c0') {
        assert.equal(questions[0], 'This category contains 3 note(s). Are you sure you want to delete it?')
        if (questions[1]) assert.equal(questions[1], 'Deleting is permanent and cannot be undone. Do you want to go further?')
      } else {
        assert.deepEqual(questions, ['Delete?'])
      }
      const s = await page.evaluate(() => ({ cats: db.cats.map(x => x.id), notes: db.notes.map(n => n.id), cat, cur, ed: document.getElementById('ed').innerHTML }))
      if (c.removed) {
        assert.ok(!s.cats.includes(c.id))
        assert.deepEqual(s.notes, c.id === 'c0' ? ['n4'] : ['n1', 'n2', 'n3', 'n4'])
        assert.equal(s.cat, 'all')
        assert.equal(s.cur, null, 'the open note of another category is closed too')
        assert.equal(s.ed, '')
      } else {
        assert.deepEqual(s.cats, ['c0', 'c1', 'c2'])
        assert.equal(s.notes.length, 4)
        assert.equal(s.cur, 'n4')
      }
      assert.deepEqual(page.errors, [])
      await page.context().close()
    })
  }

  it('adds a trimmed category through the prompt and ignores blank or cancelled answers', async () => {
    const page = await openWith(base())
    for (const [typed, button] of [['   ', 'ok'], ['Ideas', ''], ['  Travel plans  ', 'ok']]) {
      await page.click('#addcat')
      const d = openAsks(page).last()
      assert.equal(await d.locator('p').textContent(), 'Category name')
      await d.locator('input').fill(typed)
      await d.locator(`button[value="${button}"]`).click()
      await page.waitForFunction(() => !document.querySelector('body > dialog[open]:not(#dlg)'))
    }
    await page.waitForFunction(() => document.querySelectorAll('#cats [data-cat]').length === 5)
    await page.evaluate(() => window.__PLUMO_FLUSH__())
    const s = await page.evaluate(() => ({ names: db.cats.map(c => c.name), cat, stored: JSON.parse(readStore('plumo')).cats.length }))
    assert.deepEqual(s.names, ['Work', 'Home', 'Empty', 'Travel plans'])
    assert.equal(s.cat, 'all', 'a new category is not selected')
    assert.equal(s.stored, 4)
    await page.context().close()
  })

  it('selects a category, shows its notes and keeps the open note open', async () => {
    const page = await openWith(base())
    await page.click('[data-n="n4"]')
    await page.click('[data-cat="c0"]')
    assert.deepEqual(await listed(page), ['n3', 'n2', 'n1'])
    assert.equal(await page.evaluate(() => cur), 'n4')
    assert.equal(await page.getAttribute('[data-cat="c0"]', 'class'), 'on')
    await page.context().close()
  })

  it('shows names as text, never as markup', async () => {
    const page = await openWith(base({ cats: [{ id: 'c0', name: '"><img src=x id=bad>' }] }))
    assert.equal(await page.$('#bad'), null)
    assert.match(await page.textContent('#cats'), /"><img src=x id=bad>/)
    await page.context().close()
  })

  it('does not select a category through an element carrying data-lk', async () => {
    const page = await openWith(base())
    await page.evaluate(() => { document.querySelector('[data-cat="c1"]').insertAdjacentHTML('beforeend', '<span data-lk="c1">🔒</span>') })
    await page.click('[data-lk="c1"]')
    assert.equal(await page.evaluate(() => cat), 'all')
    await page.context().close()
  })
})

describe('notes list', () => {
  const notes = [
    { id: 'a', cat: 'c0', title: 'Shopping', html: '<p>milk &amp; eggs&nbsp;today</p>', ts: 5 },
    { id: 'b', cat: 'c0', title: 'Trip', html: '<p>see <img src="data:image/png;base64,iVBORw0KGgoimg"> here</p>', ts: 4 },
    { id: 'c', cat: 'c0', title: 'Code', html: '<p>an img tag</p>', ts: 3 },
    { id: 'd', cat: 'c1', title: 'Styled', html: '<p><span class="highlight" style="color:red">pl</span>umo</p><p>foo</p><p>bar</p>', ts: 2 },
    { id: 'e', cat: 'c1', title: 'Same A', html: '', ts: 1 },
    { id: 'f', cat: 'c1', title: 'Same B', html: '', ts: 1 },
    { id: 'g', cat: 'c1', title: 'Newest', html: '', ts: 9 },
  ]
  const searches = [
    ['', ['g', 'a', 'b', 'c', 'd', 'e', 'f']],
    ['shop', ['a']],
    ['MILK & EGGS TODAY', ['a']],
    ['img', ['c']],
    ['base64', []],
    ['highlight', []],
    ['span', []],
    ['plumo', ['d']],
    ['foobar', []],
    ['same', ['e', 'f']],
    ['zzz', []],
  ]
  it('searches titles and visible text, newest first, equal times in stored order', async () => {
    const page = await openWith(base({ notes }))
    for (const [q, want] of searches) {
      await page.fill('#q', q)
      assert.deepEqual(await listed(page), want, `search ${JSON.stringify(q)}`)
    }
    await page.context().close()
  })

  it('sees a changed note on the next search', async () => {
    const page = await openWith(base({ notes }))
    await page.fill('#q', 'milk')
    assert.deepEqual(await listed(page), ['a'])
    await page.evaluate(() => { db.notes[1].html = '<p>milk too</p>' })
    await page.fill('#q', 'mil')
    assert.deepEqual(await listed(page), ['a', 'b'])
    await page.context().close()
  })

  it('saves each edit at once and redraws the list 400 ms after the last keystroke', async () => {
    const page = await openWith(base(), { clock: T0 + 60000 })
    await page.clock.pauseAt(T0 + 120000)
    await page.click('[data-n="n1"]')
    await page.click('#ttl')
    await page.keyboard.press('End')
    await page.keyboard.type('X')
    await page.clock.runFor(300)
    await page.keyboard.type('Y')
    const s = await page.evaluate(() => ({ title: db.notes[0].title, ts: db.notes[0].ts }))
    assert.equal(s.title, 'OneXY')
    assert.equal(s.ts, T0 + 120300)
    const item = () => page.textContent('[data-n="n1"]')
    assert.match(await item(), /^One\d/)
    await page.clock.runFor(399)
    assert.match(await item(), /^One\d/)
    await page.clock.runFor(1)
    assert.match(await item(), /^OneXY/)
    assert.deepEqual((await listed(page))[0], 'n1', 'the edited note moves to the top')
    await page.evaluate(() => window.__PLUMO_FLUSH__())
    assert.equal(await page.evaluate(() => JSON.parse(readStore('plumo')).notes[0].title), 'OneXY')
    await page.context().close()
  })

  it('opens a note editable and closes it empty and read-only', async () => {
    const page = await openWith(base())
    assert.equal(await page.getAttribute('#ed', 'contenteditable'), 'false')
    await page.click('[data-n="n2"]')
    assert.deepEqual(await page.evaluate(() => [document.getElementById('ttl').value, document.getElementById('ed').innerHTML,
      document.getElementById('ed').contentEditable, document.querySelector('.it.on').dataset.n]), ['Two', '<p>second</p>', 'true', 'n2'])
    await page.context().close()
  })

  it('takes no title while no note is open, so nothing typed there is lost', async () => {
    const page = await openWith(base())
    await page.click('#ttl')
    await page.keyboard.type('lost?')
    assert.deepEqual(await page.evaluate(() => [document.getElementById('ttl').readOnly, document.getElementById('ttl').value, db.notes.length]),
      [true, '', 4])
    await page.click('[data-n="n1"]')
    await page.click('#ttl')
    await page.keyboard.press('End')
    await page.keyboard.type('!')
    assert.equal(await page.evaluate(() => db.notes.find(n => n.id === 'n1').title), 'One!')
    await page.context().close()
  })

  const newNotes = [
    { name: 'goes into the first category with all notes selected', select: null, cats: undefined, want: 'c0' },
    { name: 'goes into the selected category', select: 'c1', cats: undefined, want: 'c1' },
    { name: 'is not made without any category', select: null, cats: [], want: null },
  ]
  for (const c of newNotes) {
    it(`new note ${c.name}`, async () => {
      const page = await openWith(base(c.cats ? { cats: c.cats, notes: [] } : {}))
      if (c.select) await page.click(`[data-cat="${c.select}"]`)
      const before = await page.evaluate(() => db.notes.length)
      await page.click('#new')
      const s = await page.evaluate(() => ({ n: db.notes.at(-1), count: db.notes.length, cur, focus: document.activeElement.id }))
      if (!c.want) {
        assert.equal(s.count, before)
      } else {
        assert.equal(s.count, before + 1)
        assert.equal(s.n.cat, c.want)
        assert.equal(s.cur, s.n.id)
        assert.equal(s.n.title, '')
        assert.equal(s.n.ts, s.n.cr)
        assert.equal(s.focus, 'ttl')
        assert.equal(await page.textContent(`[data-n="${s.n.id}"]`).then(x => x.startsWith('Untitled')), true)
      }
      await page.context().close()
    })
  }

  it('draws a long list in steps as it scrolls, and a new search from the top', async () => {
    const many = Array.from({ length: 450 }, (_, i) => ({ id: 'm' + i, cat: 'c0', title: (i % 3 ? 'Walk ' : 'Read ') + i,
      html: '<p>x</p>', ts: 1000 - i }))
    const page = await openWith(base({ notes: many }))
    const ids = n => many.slice(0, n).map(m => m.id)
    const toEnd = async () => {
      const had = await page.$$eval('#items .it', e => e.length)
      await page.$eval('#items', box => { box.scrollTop = box.scrollHeight })
      await page.waitForFunction(n => document.querySelectorAll('#items .it').length !== n, had)
    }
    assert.deepEqual(await listed(page), ids(200))
    await toEnd()
    assert.deepEqual(await listed(page), ids(400))
    // The items already shown stay the same elements.
    const first = await page.$('[data-n="m0"]')
    await toEnd()
    assert.deepEqual(await listed(page), ids(450))
    assert.equal(await first.evaluate(el => el.isConnected), true)
    await page.fill('#q', 'read')
    const reads = many.filter(m => m.title.startsWith('Read')).map(m => m.id)
    assert.deepEqual(await listed(page), reads.slice(0, 150))
    await page.fill('#q', '')
    assert.deepEqual(await listed(page), ids(200))
    await page.context().close()
  })
})

describe('services', () => {
  it('keeps the newest toast for 4000 ms from its own call', async () => {
    const page = await openWith(base(), { clock: T0 })
    await page.clock.pauseAt(T0 + 10000)
    await page.evaluate(() => toast('first'))
    await page.clock.runFor(3000)
    await page.evaluate(() => toast('second'))
    const shown = () => page.evaluate(() => { const el = document.getElementById('toast'); return el.hidden ? null : el.textContent })
    await page.clock.runFor(3999)
    assert.equal(await shown(), 'second')
    await page.clock.runFor(1)
    assert.equal(await shown(), null)
    await page.context().close()
  })

  it('escapes markup and quotes', async () => {
    const page = await openWith(base())
    assert.equal(await page.evaluate(() => esc('<a href="x" title=\'y\'>&</a>')),
      '&lt;a href=&quot;x&quot; title=&#39;y&#39;&gt;&amp;&lt;/a&gt;')
    await page.context().close()
  })

  it('opens only web, mail and phone addresses outside the page', async () => {
    const page = await openWith(base())
    const urls = ['https://example.org/a b', 'http://example.org/', 'mailto:a@example.org?subject=Hi', 'tel:+33123',
      'javascript:alert(1)', 'file:///etc/passwd', 'data:text/html,x', 'ftp://example.org/', 'not a url']
    await page.evaluate(list => { for (const u of list) open_(u) }, urls)
    await page.waitForFunction(() => window.__host.calls.filter(c => c[0] === 'opener.openUrl').length >= 4)
    const opened = await page.evaluate(() => window.__host.calls.filter(c => c[0] === 'opener.openUrl').map(c => c[1]))
    assert.deepEqual(opened, ['https://example.org/a%20b', 'http://example.org/', 'mailto:a@example.org?subject=Hi', 'tel:+33123'])
    await page.context().close()
  })

  it('opens a new browser window when there is no host', async () => {
    const page = await openWith(base(), { host: false })
    const next = page.context().waitForEvent('page')
    const url = h.server.url + 'elsewhere'
    await page.evaluate(u => open_(u), url)
    const popup = await next
    await popup.waitForLoadState()
    assert.equal(popup.url(), url)
    assert.equal(await popup.evaluate(() => window.opener), null)
    await page.context().close()
  })

  it('shows the about box with links through the opener and the start option', async () => {
    const page = await openWith(base(), { host: { autostart: true } })
    await page.click('#about')
    assert.equal(await page.textContent('#dlg h2'), 'Plumo')
    assert.match(await page.textContent('#dlg'), /v1\.2\.1 — Made by /)
    const box = page.locator('#dlg input[type="checkbox"]')
    await box.waitFor()
    assert.equal(await box.isChecked(), true)
    await box.click()
    await page.click('#dlg a')
    await page.click('#dlg button.pri')
    await page.waitForFunction(() => window.__host.calls.filter(c => c[0] === 'opener.openUrl').length === 2)
    const calls = await page.evaluate(() => window.__host.calls.map(c => c[0] === 'opener.openUrl' ? c[1] : c[0]))
    assert.ok(calls.includes('autostart.disable'))
    assert.equal(calls.filter(c => /^https:/.test(c)).length, 2)
    assert.equal(page.url().startsWith('http://127.0.0.1'), true, 'the page itself never navigates')
    await page.locator('#dlg button', { hasText: 'Close' }).click()
    assert.equal(await page.evaluate(() => document.getElementById('dlg').open), false)
    await page.context().close()
  })

  it('leaves the focus where it was when a no-focus control is pressed', async () => {
    const page = await openWith(base())
    const r = await page.evaluate(() => {
      document.body.insertAdjacentHTML('beforeend', '<div class="nofocus"><button id="nb"><b>x</b></button><input id="ni"></div>')
      const press = el => { const e = new MouseEvent('mousedown', { bubbles: true, cancelable: true }); el.dispatchEvent(e); return e.defaultPrevented }
      return [press(document.querySelector('#nb b')), press(document.getElementById('ni')), press(document.getElementById('new'))]
    })
    assert.deepEqual(r, [true, false, false])
    await page.context().close()
  })
})

describe('look', () => {
  const colours = [
    ['--bg', '#fafaf9', '#141318'],
    ['--pn', '#fff', '#1c1b22'],
    ['--tx', '#1c1917', '#e7e5e4'],
    ['--mu', '#78716c', '#a8a29e'],
    ['--ln', '#e7e5e4', '#2e2c36'],
    ['--ac', '#4f46e5', '#a5b4fc'],
    ['--ho', '#eef2ff', '#26243a'],
  ]
  it('uses the light and dark colour sets, and the focus ring on the title field too', async () => {
    const page = await openWith(base())
    const read = () => page.evaluate(names => {
      const s = getComputedStyle(document.documentElement)
      return names.map(n => s.getPropertyValue(n).trim())
    }, colours.map(c => c[0]))
    assert.deepEqual(await read(), colours.map(c => c[1]))
    await page.click('#theme')
    assert.deepEqual(await read(), colours.map(c => c[2]))
    await page.click('[data-n="n1"]')
    await page.focus('#ttl')
    const ring = await page.$eval('#ttl', e => { const s = getComputedStyle(e); return [s.outlineStyle, s.outlineWidth, s.outlineColor] })
    assert.deepEqual(ring, ['solid', '2px', 'rgb(165, 180, 252)'])
    await page.context().close()
  })
})

describe('clicks and keys', () => {
  it('never takes markup inside a note for the app\'s own controls', async () => {
    const html = '<p><span data-dc="c1">delete Home</span> <span data-n="n4">open Four</span> ' +
      '<span data-cat="c1">pick Home</span> <b data-e="del">delete note</b> <i data-tab="tasks">tasks</i></p>'
    const page = await openWith(base({ notes: [{ id: 'n1', cat: 'c0', title: 'One', html, ts: T0, cr: T0 },
      { id: 'n4', cat: 'c1', title: 'Four', html: '<p>x</p>', ts: T0, cr: T0 }] }))
    await page.click('[data-n="n1"]')
    for (const target of ['[data-dc]', '[data-n]', '[data-cat]', '[data-e]', '[data-tab]']) {
      await page.click('#ed ' + target)
    }
    assert.equal(await openAsks(page).count(), 0)
    assert.deepEqual(await page.evaluate(() => [cur, cat, db.cats.length, db.notes.length,
      document.getElementById('notes').hidden]), ['n1', 'all', 3, 2, false])
    await page.context().close()
  })

  it('runs every command control of the markup without an open note safely', async () => {
    const page = await openWith(base())
    const before = await page.evaluate(() => JSON.stringify(db))
    const controls = await page.$$eval('[data-e], [data-c]', els => els
      .map(e => e.dataset.e ? `[data-e="${e.dataset.e}"]` : `[data-c="${e.dataset.c}"]`)
      .filter(s => !/"(tour|print)"/.test(s)))
    assert.ok(controls.length > 0)
    for (const sel of controls) {
      await page.evaluate(s => document.querySelector(s).click(), sel)
    }
    await page.waitForTimeout(100)
    assert.equal(await page.evaluate(() => JSON.stringify(db)), before)
    assert.equal(await page.evaluate(() => document.querySelectorAll('dialog[open]').length), 0)
    assert.deepEqual(page.errors, [])
    await page.context().close()
  })

  it('switches tabs, theme and keeps one row per category across redraws', async () => {
    const page = await openWith(base())
    await page.click('[data-tab="tasks"]')
    assert.deepEqual(await page.evaluate(() => ['notes', 'tasks', 'lib', 'vault'].map(id => document.getElementById(id).hidden)), [true, false, true, true])
    assert.equal(await page.getAttribute('[data-tab="tasks"]', 'class'), 'on')
    await page.click('#theme')
    assert.equal(await page.getAttribute('html', 'data-theme'), 'dark')
    await page.click('#theme')
    assert.equal(await page.evaluate(() => [db.theme, document.documentElement.dataset.theme].join()), 'light,light')
    await page.context().close()
  })

  it('composes render from every script and can run it again', async () => {
    const page = await openWith(base({ todos: [{ id: 't1', text: 'Buy bread', due: '', done: 0 }] }))
    await page.click('[data-n="n2"]')
    const snap = () => page.evaluate(() => ({
      cats: document.querySelectorAll('#cats [data-cat]').length,
      items: document.querySelectorAll('#items .it').length,
      tasks: document.getElementById('tl').textContent.includes('Buy bread'),
      bar: document.querySelectorAll('.bar [data-c], .bar [data-e]').length,
      titled: [...document.querySelectorAll('.bar [data-c], .bar [data-e]')].filter(b => b.title).length,
      ttl: document.getElementById('ttl').placeholder,
    }))
    const first = await snap()
    await page.evaluate(() => { render(); render() })
    const again = await snap()
    assert.deepEqual(again, first)
    assert.equal(first.cats, 4)
    assert.equal(first.items, 4)
    assert.equal(first.tasks, true, 'the task view of extra.js is drawn by render')
    assert.equal(first.ttl, 'Title')
    assert.deepEqual(page.errors, [])
    await page.context().close()
  })

  it('handles Ctrl+N, Ctrl+F and Ctrl+P', async () => {
    const page = await openWith(base())
    await page.evaluate(() => { window.print = () => { window.__printed = (window.__printed || 0) + 1 } })
    const key = k => page.evaluate(k => {
      const e = new KeyboardEvent('keydown', { key: k, ctrlKey: true, bubbles: true, cancelable: true })
      window.dispatchEvent(e)
      return e.defaultPrevented
    }, k)
    await page.click('[data-tab="tasks"]')
    assert.equal(await key('p'), false, 'Ctrl+P is left to the web view outside the Notes tab')
    assert.equal(await key('N'), true)
    assert.deepEqual(await page.evaluate(() => [document.getElementById('notes').hidden, db.notes.length, db.notes.at(-1).cat]), [false, 5, 'c0'])
    await page.click('[data-tab="lib"]')
    assert.equal(await key('f'), true)
    assert.deepEqual(await page.evaluate(() => [document.activeElement.id, document.getElementById('notes').hidden]), ['q', false])
    assert.equal(await key('p'), true)
    assert.equal(await page.evaluate(() => window.__printed), 1)
    await page.evaluate(() => { document.getElementById('viewer').hidden = false })
    assert.equal(await key('f'), false, 'Ctrl+F belongs to the reader while a book is open')
    await page.context().close()
  })

  it('walks the tutorial step by step and remembers it was seen, even after Escape', async () => {
    const page = await openWith(base({ tour: undefined }))
    const step = () => page.evaluate(() => {
      const d = document.getElementById('dlg')
      return [d.open, d.querySelector('h2')?.textContent, d.querySelector('.pri')?.textContent, d.querySelector('small')?.textContent]
    })
    await page.click('[data-e="tour"]')
    assert.deepEqual(await step(), [true, 'Welcome to Plumo', 'Next', '1/5'])
    await page.click('#dlg .pri')
    assert.deepEqual(await step(), [true, 'Write & format', 'Next', '2/5'])
    await page.keyboard.press('Escape')
    assert.equal((await step())[0], false)
    await page.evaluate(() => window.__PLUMO_FLUSH__())
    assert.equal(await page.evaluate(() => JSON.parse(readStore('plumo')).tour), 1)
    await page.click('[data-e="tour"]')
    for (let i = 0; i < 4; i++) await page.click('#dlg .pri')
    assert.deepEqual(await step(), [true, 'Share & export', 'Let’s go', '5/5'])
    await page.click('#dlg .pri')
    assert.equal((await step())[0], false, 'the last step closes the tutorial')
    assert.deepEqual(page.errors, [])
    await page.context().close()
  })

  it('loads without page errors', async () => {
    const page = await h.open({})
    await page.waitForTimeout(200)
    assert.deepEqual(page.errors, [])
    await page.evaluate(() => save())
    await page.context().close()
  })
})
