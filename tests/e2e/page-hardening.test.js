// Hostile files and markup on the real program, where WebKitGTK behaves unlike
// Chromium: books that declare XML entities, a backup whose title is megabytes
// long, a note styled to cover the window.
/* global db, openBook, errorText, restore */
import { describe, it, before, after, afterEach } from 'node:test'
import assert from 'node:assert/strict'
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs'
import { execFileSync } from 'node:child_process'
import { gzipSync } from 'node:zlib'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { startDesktop, waitUntil, ROOT } from './harness.mjs'

const BAD_BOOK = 'This book file is damaged and cannot be opened.'

async function quit(desktop, app) {
  assert.deepEqual(await desktop.clickTray('Quit'), { clicked: 'Quit' })
  return app.exited
}

describe('page hardening on the real program', () => {
  let desktop, dir
  before(async () => {
    desktop = await startDesktop()
    dir = mkdtempSync(join(tmpdir(), 'plumo-hostile-'))
  })
  after(async () => {
    await desktop?.close()
    if (dir) rmSync(dir, { recursive: true, force: true })
  })
  afterEach(async () => { await desktop.stopApps() })

  it('refuses books whose container, package or section declares entities, with the damaged-book message', async () => {
    // Nine levels of tenfold entities: a billion copies, which WebKitGTK would try to build.
    execFileSync('/usr/bin/python3', [join(ROOT, 'tests/fixtures/epub/make.py'), 'bombs', dir, '9'])
    const app = await desktop.launch([])
    const page = await app.connect()
    await page.waitForBoot()
    const paths = ['container', 'package', 'section'].map(k => join(dir, `entity-bomb-${k}.epub`))
    const shown = await page.run(async paths => {
      const out = []
      for (const [i, path] of paths.entries()) {
        db.lib.books.push({ id: 'bomb' + i, path, name: 'Bomb ' + i, fmt: 'epub' })
        await openBook('bomb' + i).catch(e => errorText(e))
        out.push(document.getElementById('toast').textContent)
      }
      return out
    }, paths)
    assert.deepEqual(shown, [BAD_BOOK, BAD_BOOK, BAD_BOOK])
    assert.deepEqual(await quit(desktop, app), { code: 0, signal: null })
  })

  it('cuts a 4 MB title from a 4 KB backup, and the next start draws the list', async () => {
    const title = 'A'.repeat(4 * 1024 * 1024)
    const file = join(dir, 'long-title.plmo')
    const db0 = { notes: [{ id: 'n1', cat: 'c0', title, html: '<p>x</p>', ts: Date.now() }] }
    writeFileSync(file, Buffer.concat([Buffer.from('PLMO0'), gzipSync(JSON.stringify({ v: 1, app: 'plumo', ts: 1, db: db0 }))]))
    const app = await desktop.launch([])
    const page = await app.connect()
    await page.waitForBoot()
    await page.run(path => restore(path), file)
    assert.equal(await page.run(() => db.notes.find(n => n.id === 'n1').title.length), 1000)
    assert.deepEqual(await quit(desktop, app), { code: 0, signal: null })

    const again = await desktop.launch([])
    const page2 = await again.connect()
    await page2.waitForBoot()
    await waitUntil(() => page2.run(() => document.querySelector('#items [data-n="n1"]')?.firstChild.data.length),
      { what: 'the restored note in the list' })
    assert.equal(await page2.run(() => document.querySelector('#items [data-n="n1"]').firstChild.data), 'A'.repeat(300))
    assert.deepEqual(await quit(desktop, again), { code: 0, signal: null })
  })

  it('keeps a note styled to cover the window inside the editing surface: a real click still reaches the sidebar', async () => {
    const app = await desktop.launch([])
    const page = await app.connect()
    await page.waitForBoot()
    await page.run(() => {
      db.notes.push({ id: 'fake', cat: db.cats[0].id, title: 'Fake lock', ts: Date.now(),
        html: '<div style="position: fixed; inset: 0; z-index: 2147483647; background: white">Enter your PIN</div>' })
      window.open('fake')
    })
    const win = await desktop.mainWindow()
    const at = await page.run(() => {
      const r = document.querySelector('button[data-tab=tasks]').getBoundingClientRect()
      return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)]
    })
    await desktop.click(win.id, at[0], at[1])
    await waitUntil(() => page.run(() => !document.getElementById('tasks').hidden), { what: 'the Tasks tab' })
    assert.deepEqual(await quit(desktop, app), { code: 0, signal: null })
  })
})
