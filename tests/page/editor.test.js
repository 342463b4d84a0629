// The editor core: toolbar commands, links, the word counter, printing and deleting a note.
import { describe, it, before, after } from 'node:test'
import assert from 'node:assert/strict'
/* global readStore */
import { setup } from './harness.mjs'

const NOTE = { id: 'n1', cat: 'c0', title: 'Plans', html: '<p>hello world</p>', ts: 1000, cr: 1000 }
const db = (notes = [NOTE]) => ({ lang: 'en', theme: 'light', tour: 1, cats: [{ id: 'c0', name: 'Work' }], notes, todos: [] })

let h
before(async () => { h = await setup() })
after(() => h.close())

async function openNote(opts = {}) {
  const page = await h.open({ storage: { plumo: db(opts.notes) }, ...opts })
  if (opts.noOpen) return page
  await page.click('[data-n="n1"]')
  await page.waitForFunction(() => document.getElementById('ed').isContentEditable)
  return page
}

// Waits until the stored record holds the surface's markup, and returns it.
async function stored(page, id = 'n1') {
  await page.waitForFunction(id => {
    const n = JSON.parse(readStore('plumo')).notes.find(n => n.id === id)
    return n && n.html === document.getElementById('ed').innerHTML
  }, id, { timeout: 3000 })
  return page.evaluate(id => JSON.parse(readStore('plumo')).notes.find(n => n.id === id).html, id)
}

// Replaces the note's content and selects the text of the first element matching sel.
function setContent(page, html, sel) {
  return page.evaluate(([html, sel]) => {
    const ed = document.getElementById('ed')
    ed.innerHTML = html
    ed.focus()
    const r = document.createRange()
    r.selectNodeContents(sel ? ed.querySelector(sel) : ed)
    getSelection().removeAllRanges()
    getSelection().addRange(r)
  }, [html, sel])
}

const has = (page, sel) => page.evaluate(sel => !!document.getElementById('ed').querySelector(sel), sel)

describe('editor toolbars', () => {
  it('builds both toolbars in screen order with every control', async () => {
    const page = await openNote({ noOpen: true })
    const order = await page.evaluate(() => [...document.querySelectorAll('#pane > .bar')].map(b =>
      [...b.children].filter(c => !c.hidden).map(c => c.dataset.c || c.dataset.e || '#' + c.id)))
    assert.deepEqual(order[0], ['bold', 'italic', 'underline', 'hl', 'mono', '#font', 'sm', 'lg', 'img', 'print',
      '#exp', 'share', 'del'])
    assert.deepEqual(order[1], ['h1', 'h2', 'p', 'ul', 'ol', 'check', 'quote', 'left', 'center', 'right', 'just',
      'link', 'strike', 'table', 'hr', '#col', 'undo', 'redo', 'clear', 'find', 'math', 'chart', 'draw', 'lang', '#wc'])
    // The language button also shows the spell-check language.
    const labels = await page.$$eval('#pane > .bar button', b => b.map(b => b.id === 'lgc' ? b.textContent.slice(0, 2) : b.textContent))
    assert.equal(labels.join(' '), 'B I U ▮ { } A− A+ 🖼 🖨 📤 🗑 H1 H2 ¶ • 1. ☐ ❝ ⇤ ↔ ⇥ ☰ 🔗 S ▦ — ↶ ↷ ⌧ 🔎 ∑ 📊 ✎ 🌐')
    const fonts = await page.$$eval('#font option', o => o.map(o => [o.textContent, o.style.fontFamily]))
    assert.equal(fonts.length, 18)
    assert.deepEqual(fonts[0], ['Segoe UI', '"Segoe UI"'])
    assert.deepEqual(fonts[17], ['Impact', 'Impact'])
    assert.equal(await page.$eval('#col', c => c.value), '#4f46e5')
    assert.equal(await page.$eval('#file', f => f.accept), 'image/*')
    assert.deepEqual(await page.$$eval('#exp option', o => o.map(o => [o.value, o.textContent])),
      [['', '⭳ Export'], ['docx', 'docx'], ['pdf', 'pdf'], ['md', 'md'], ['txt', 'txt']])
    assert.deepEqual(page.errors, [])
  })

  it('keeps the selection in the note when a button is pressed', async () => {
    const page = await openNote()
    await setContent(page, '<p>hello world</p>', 'p')
    const kept = await page.evaluate(() => {
      const b = document.querySelector('[data-e="h2"]')
      const down = new MouseEvent('mousedown', { bubbles: true, cancelable: true })
      b.dispatchEvent(down)
      return down.defaultPrevented && getSelection().toString()
    })
    assert.equal(kept, 'hello world')
  })

  // Each row: the control, what it does, and what the stored note must then hold.
  const ROWS = [
    { name: 'bold', click: '[data-c="bold"]', want: 'b' },
    { name: 'italic', click: '[data-c="italic"]', want: 'i' },
    { name: 'underline', click: '[data-c="underline"]', want: 'u' },
    { name: 'highlight', click: '[data-c="hl"]', want: 'span[style*="background-color: rgb(253, 224, 71)"]' },
    { name: 'code font', click: '[data-c="mono"]', want: 'font[face="Consolas"]' },
    { name: 'smaller', click: '[data-c="sm"]', want: 'font[size="2"]' },
    { name: 'larger', click: '[data-c="lg"]', want: 'font[size="4"]' },
    { name: 'larger stops at 7', html: '<p><font size="7">hello</font></p>', sel: 'font', click: '[data-c="lg"]',
      want: 'font[size="7"]', not: 'font:not([size="7"])' },
    { name: 'smaller stops at 1', html: '<p><font size="1">hello</font></p>', sel: 'font', click: '[data-c="sm"]',
      want: 'font[size="1"]', not: 'font:not([size="1"])' },
    { name: 'heading 1', click: '[data-e="h1"]', want: 'h1' },
    { name: 'heading 2', click: '[data-e="h2"]', want: 'h2' },
    { name: 'paragraph', html: '<h1>hello</h1>', sel: 'h1', click: '[data-e="p"]', want: 'p', not: 'h1' },
    { name: 'bullet list', click: '[data-e="ul"]', want: 'ul > li' },
    { name: 'numbered list', click: '[data-e="ol"]', want: 'ol > li' },
    { name: 'quote', click: '[data-e="quote"]', want: 'blockquote' },
    { name: 'align left', html: '<p style="text-align: center">hello</p>', sel: 'p', click: '[data-e="left"]',
      want: '*', not: '[style*="text-align: center"]' },
    { name: 'centre', click: '[data-e="center"]', want: '[style*="text-align: center"]' },
    { name: 'align right', click: '[data-e="right"]', want: '[style*="text-align: right"]' },
    { name: 'justify', click: '[data-e="just"]', want: '[style*="text-align: justify"]' },
    { name: 'strike-through', click: '[data-e="strike"]', want: 'strike' },
    { name: 'horizontal line', click: '[data-e="hr"]', want: 'hr' },
    { name: 'clear formatting', html: '<p><b>hello</b></p>', sel: 'b', click: '[data-e="clear"]', want: 'p', not: 'b' },
    { name: 'font list', font: 'Georgia', want: 'font[face="Georgia"]' },
    { name: 'text colour', colour: '#e11d48', want: 'font[color="#e11d48"]' },
  ]

  it('runs each formatting control into the stored note', async () => {
    const page = await openNote()
    for (const row of ROWS) {
      await setContent(page, row.html || '<p>hello world</p>', row.sel || 'p')
      if (row.click) await page.click(row.click)
      if (row.font) await page.selectOption('#font', row.font)
      if (row.colour) await page.$eval('#col', (c, v) => { c.value = v; c.dispatchEvent(new Event('input', { bubbles: true })) }, row.colour)
      const html = await stored(page)
      assert.ok(await has(page, row.want), `${row.name}: ${html}`)
      if (row.not) assert.ok(!(await has(page, row.not)), `${row.name}: ${html}`)
    }
    assert.equal(await page.$eval('#font', s => s.value), 'Georgia', 'the font list keeps the last choice')
    assert.deepEqual(page.errors, [])
  })

  it('inserts a plain check-box character', async () => {
    const page = await openNote()
    await page.evaluate(() => {
      const ed = document.getElementById('ed')
      ed.focus()
      getSelection().collapse(ed.querySelector('p').firstChild, 0)
    })
    await page.click('[data-e="check"]')
    const html = await stored(page)
    assert.match(html, /<p>☐&nbsp;hello world<\/p>/)
  })

  it('undoes and redoes a command and saves each time', async () => {
    const page = await openNote()
    await page.click('#ed')
    await page.keyboard.press('End')
    await page.keyboard.type(' again')
    await page.evaluate(() => {
      const r = document.createRange()
      r.selectNodeContents(document.querySelector('#ed p'))
      getSelection().removeAllRanges()
      getSelection().addRange(r)
    })
    await page.click('[data-c="bold"]')
    assert.equal(await stored(page), '<p><b>hello world again</b></p>')
    await page.click('[data-e="undo"]')
    assert.equal(await stored(page), '<p>hello world again</p>')
    await page.click('[data-e="redo"]')
    assert.equal(await stored(page), '<p><b>hello world again</b></p>')
  })

  it('does nothing without an open note, and later tools do nothing yet', async () => {
    const page = await openNote({ noOpen: true })
    for (const c of ['bold', 'hl', 'sm', 'lg', 'img', 'del']) await page.click(`[data-c="${c}"]`)
    for (const e of ['h1', 'ul', 'check', 'link', 'undo', 'table', 'find', 'math', 'chart', 'draw', 'share']) {
      await page.click(`[data-e="${e}"]`)
    }
    await page.selectOption('#font', 'Arial')
    await page.$eval('#col', c => { c.value = '#e11d48'; c.dispatchEvent(new Event('input', { bubbles: true })) })
    assert.equal(await page.$eval('#ed', e => e.innerHTML), '')
    assert.equal(await page.evaluate(() => document.querySelectorAll('dialog[open]').length), 0)
    assert.equal(await page.evaluate(() => JSON.parse(readStore('plumo')).notes[0].html), NOTE.html)
    await page.click('[data-e="tour"]')
    assert.equal(await page.$eval('#dlg', d => d.open), true, 'the tutorial needs no note')
    await page.keyboard.press('Escape')

    const open = await openNote()
    for (const e of ['table', 'find', 'math', 'chart', 'draw', 'share']) {
      if (await open.evaluate(`typeof E[${JSON.stringify(e)}] === 'function'`)) continue
      await open.click(`[data-e="${e}"]`)
    }
    await open.selectOption('#exp', 'md')
    assert.equal(await open.$eval('#exp', s => s.value), '', 'the export list returns to its first entry')
    assert.deepEqual([...page.errors, ...open.errors], [])
  })
})

describe('editor links', () => {
  it('opens a clicked link outside the page and stays on the note', async () => {
    const note = { ...NOTE, html: '<p>see <a href="https://example.org/a?b=1">the site</a></p>' }
    const page = await openNote({ notes: [note] })
    const url = page.url()
    await page.click('#ed a')
    await page.waitForFunction(() => window.__host.calls.some(c => c[0] === 'opener.openUrl'))
    assert.deepEqual(await page.evaluate(() => window.__host.calls.filter(c => c[0] === 'opener.openUrl')),
      [['opener.openUrl', 'https://example.org/a?b=1']])
    assert.equal(page.url(), url)
    assert.equal(page.context().pages().length, 1)
    assert.equal(await page.evaluate('cur'), 'n1')
  })

  const PROMPTS = [
    { answer: 'https://example.org/x', href: 'https://example.org/x' },
    { answer: 'example.org', href: 'https://example.org' },
    { answer: 'me@example.org', href: 'mailto:me@example.org' },
    { answer: 'example.org:8080/x', href: 'https://example.org:8080/x' },
    { answer: 'localhost:3000', href: 'https://localhost:3000' },
    { answer: 'tel:+33123456', href: 'tel:+33123456' },
    { answer: 'javascript:alert(1)', href: null, toast: true },
    { answer: '', href: null },
    { answer: null, href: null },
  ]

  it('makes a link from the address typed in the prompt', async () => {
    const page = await openNote()
    for (const row of PROMPTS) {
      await setContent(page, '<p>hello world</p>', 'p')
      await page.click('[data-e="link"]')
      assert.equal(await page.textContent('dialog[open] p'), 'URL')
      if (row.answer === null) {
        await page.keyboard.press('Escape')
      } else {
        await page.fill('dialog[open] input', row.answer)
        await page.click('dialog[open] button.pri')
      }
      await page.waitForFunction(() => !document.querySelector('body > dialog:not(#dlg)'))
      if (row.href) {
        await stored(page)
        assert.equal(await page.$eval('#ed a', a => a.getAttribute('href')), row.href, row.answer)
        assert.equal(await page.$eval('#ed a', a => a.textContent), 'hello world')
      } else {
        assert.equal(await page.$('#ed a'), null, String(row.answer))
      }
      if (row.toast) await page.waitForFunction(() => !document.getElementById('toast').hidden)
    }
  })
})

describe('editor word counter', () => {
  it('counts the visible words after every input', async () => {
    const page = await openNote({ notes: [{ ...NOTE, html: '' }] })
    await page.click('#ed')
    await page.keyboard.type('one two  three')
    assert.equal(await page.textContent('#wc'), '3 words')
    await page.keyboard.press('Enter')
    await page.keyboard.type('four')
    assert.equal(await page.textContent('#wc'), '4 words')
    await page.keyboard.press('Control+A')
    await page.keyboard.press('Delete')
    assert.equal(await page.textContent('#wc'), '0 words')
    assert.equal(await stored(page), await page.$eval('#ed', e => e.innerHTML))
  })

  it('shows the count of the note just opened, and nothing without a note', async () => {
    const page = await openNote({ notes: [NOTE, { ...NOTE, id: 'n2', html: '<p>a b</p><p>c</p><ul><li>d</li></ul>' }] })
    assert.equal(await page.textContent('#wc'), '2 words')
    await page.click('[data-n="n2"]')
    assert.equal(await page.textContent('#wc'), '4 words')
    await page.evaluate('open(null)')
    assert.equal(await page.textContent('#wc'), '')
  })
})

describe('editor printing and deleting', () => {
  it('prints the title and the whole note and nothing else', async () => {
    const long = Array.from({ length: 200 }, (_, i) => `<p>line ${i}</p>`).join('')
    const page = await openNote({ notes: [{ ...NOTE, html: long }] })
    await page.evaluate(() => { window.printed = 0; window.print = () => { window.printed++ } })
    await page.click('[data-c="print"]')
    assert.equal(await page.evaluate(() => window.printed), 1)
    // The bars other tools place over the note.
    await page.evaluate(() => {
      document.body.insertAdjacentHTML('beforeend', '<div id="tbar" class="nofocus">t</div><div id="ob">o</div>')
      document.getElementById('bar2').insertAdjacentHTML('afterend', '<div class="fb"><input id="fi"></div>')
    })
    await page.emulateMedia({ media: 'print' })
    const shown = await page.evaluate(() => {
      const vis = s => [...document.querySelectorAll(s)].map(e => getComputedStyle(e).display !== 'none')
      const ed = document.getElementById('ed')
      return {
        hidden: ['aside', '#list', '#gut', '#pane > .bar', '#meta', '#tasks', '#lib', '#toast', '#tbar', '#ob',
          '.fb'].flatMap(vis),
        shown: ['#notes', '#pane', '#ttl', '#ed'].flatMap(vis),
        full: Math.ceil(ed.getBoundingClientRect().height) >= ed.scrollHeight && getComputedStyle(ed).overflow === 'visible',
      }
    })
    assert.ok(shown.hidden.every(v => !v), JSON.stringify(shown))
    assert.ok(shown.shown.every(v => v), JSON.stringify(shown))
    assert.ok(shown.full, 'the surface grows to its content')
  })

  it('prints without an open note too', async () => {
    const page = await openNote({ noOpen: true })
    await page.evaluate(() => { window.printed = 0; window.print = () => { window.printed++ } })
    await page.click('[data-c="print"]')
    assert.equal(await page.evaluate(() => window.printed), 1)
  })

  it('deletes the open note only after yes', async () => {
    const page = await openNote({ notes: [NOTE, { ...NOTE, id: 'n2', title: 'Other' }] })
    await page.click('[data-c="del"]')
    await page.click('dialog[open] button:not(.pri)')
    assert.equal(await page.evaluate(() => JSON.parse(readStore('plumo')).notes.length), 2)
    assert.equal(await page.evaluate('cur'), 'n1')
    await page.click('[data-c="del"]')
    await page.click('dialog[open] button.pri')
    await page.waitForFunction(() => JSON.parse(readStore('plumo')).notes.length === 1)
    assert.deepEqual(await page.evaluate(() => JSON.parse(readStore('plumo')).notes.map(n => n.id)), ['n2'])
    assert.equal(await page.evaluate('cur'), null)
    assert.equal(await page.$eval('#ed', e => e.isContentEditable), false)
    assert.equal(await page.$$eval('#items [data-n]', i => i.length), 1)
  })
})
