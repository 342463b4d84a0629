// Highlights in the real program: words of an EPUB section (pandoc) selected
// with a real mouse drag, highlighted from the selection bar with a real click,
// and drawn on the same words after Quit and a new start.
/* global db, rd, book, openBook, showCh, save */
import { describe, it, before, after, afterEach } from 'node:test'
import assert from 'node:assert/strict'
import { copyFileSync, mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { startDesktop, waitUntil, ROOT } from './harness.mjs'

describe('highlights on the real program', () => {
  let desktop, dir
  before(async () => {
    desktop = await startDesktop()
    dir = mkdtempSync(join(tmpdir(), 'plumo-marks-'))
    copyFileSync(join(ROOT, 'tests/fixtures/epub/pandoc-marks.epub'), join(dir, 'Gulls.epub'))
  })
  after(async () => {
    await desktop?.close()
    if (dir) rmSync(dir, { recursive: true, force: true })
  })
  afterEach(async () => { await desktop.stopApps() })

  // The client box of some words of the shown section.
  const wordsBox = (page, words) => page.run(words => {
    const w = document.createTreeWalker(document.querySelector('#vsec'), NodeFilter.SHOW_TEXT)
    for (let n = w.nextNode(); n; n = w.nextNode()) {
      const at = n.data.indexOf(words)
      if (at < 0) continue
      const r = document.createRange()
      r.setStart(n, at)
      r.setEnd(n, at + words.length)
      const b = r.getBoundingClientRect()
      return { left: b.left, top: b.top, right: b.right, bottom: b.bottom }
    }
    return null
  }, words)

  async function openAt(page, path) {
    await page.run(() => { document.querySelector('button[data-tab=lib]').click() })
    await page.run(path => {
      if (!db.lib.books.length) {
        db.lib.books.push({ id: 'g', path, name: 'Gulls', fmt: 'epub', page: 1, max: 0, total: 0, secs: 0, cv: '' })
        save()
      }
      return openBook('g')
    }, path)
    await waitUntil(() => page.run(() => !!rd && !!document.querySelector('#vsec')?.childElementCount), { what: 'the book' })
    await page.run(() => showCh(1))
    await waitUntil(() => page.run(() => rd.unit === 1 && document.querySelector('#vsec').textContent.includes('quay')), { what: 'the chapter' })
  }

  it('draws a highlight made with the mouse where it was after Quit and a new start', async () => {
    const app = await desktop.launch()
    const page = await app.connect()
    await page.waitForBoot()
    await openAt(page, join(dir, 'Gulls.epub'))
    const win = await desktop.mainWindow()
    const box = await wordsBox(page, 'still and nothing moved')
    const midY = (box.top + box.bottom) / 2
    await desktop.drag(win.id, box.left + 1, midY, box.right - 1, midY)
    await waitUntil(() => page.run(() => !document.querySelector('#vsel').hidden), { what: 'the selection bar' })
    const btn = await page.run(() => {
      const b = document.querySelector('#vsel [data-hc=g]').getBoundingClientRect()
      return { x: b.left + b.width / 2, y: b.top + b.height / 2 }
    })
    await desktop.click(win.id, Math.round(btn.x), Math.round(btn.y))
    await waitUntil(() => page.run(() => document.querySelectorAll('#vsec mark').length > 0), { what: 'the mark' })
    const made = await page.run(() => ({
      hl: book.hl.map(h => [h.u, h.t, h.c]),
      text: [...document.querySelectorAll('#vsec mark')].map(m => m.textContent).join(''),
    }))
    assert.deepEqual(made.hl, [[1, 'still and nothing moved', '#86efac99']])
    assert.equal(made.text, 'still and nothing moved')
    const where = await wordsBox(page, 'still and nothing moved')
    assert.deepEqual(await desktop.clickTray('Quit'), { clicked: 'Quit' })
    assert.deepEqual(await app.exited, { code: 0, signal: null })

    const again = await desktop.launch()
    const page2 = await again.connect()
    await page2.waitForBoot()
    await openAt(page2, join(dir, 'Gulls.epub'))
    await waitUntil(() => page2.run(() => document.querySelectorAll('#vsec mark').length > 0), { what: 'the kept mark' })
    const kept = await page2.run(() => [...document.querySelectorAll('#vsec mark')].map(m =>
      [m.textContent, getComputedStyle(m).backgroundColor]))
    assert.deepEqual(kept, [['still and nothing moved', 'rgba(134, 239, 172, 0.6)']])
    assert.deepEqual(await wordsBox(page2, 'still and nothing moved'), where)
    assert.deepEqual(await desktop.clickTray('Quit'), { clicked: 'Quit' })
    await again.exited
  })
})
