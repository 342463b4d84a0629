// Restoring: the merge rules, cleaning of what comes in, a restore that cannot
// be stored, a protected installation, and the fresh-installation offer.
import { describe, it, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { setup } from './harness.mjs'
import { makeBackup, serveFile } from './backup-node.mjs'
import { openRecord, protect, stored } from './sealed-node.mjs'

/* global db, restore */

let h
before(async () => { h = await setup() })
after(async () => { await h.close() })

const DONE = '✓ Backup restored and merged with your current data'
const toastText = page => page.evaluate(() => { const el = document.getElementById('toast'); return el.hidden ? null : el.textContent })
const book = (id, extra = {}) => ({ id, path: `/books/${id}.pdf`, name: id, fmt: 'pdf', page: 1, ...extra })
const current = {
  lang: 'en', theme: 'light', tour: 1,
  cats: [{ id: 'c0', name: 'Ideas' }],
  notes: [{ id: 'old', cat: 'c0', title: 'Edited since', html: '<p>new text</p>', ts: 500 },
    { id: 'stale', cat: 'c0', title: 'Stale here', html: '', ts: 100 }],
  todos: [{ id: 't1', text: 'Mine', due: '', done: 0 }],
  vault: [{ id: 'v1', site: 'a.org', user: 'u', pw: 'current', note: '', ts: 10 }],
  lib: { books: Array.from({ length: 9 }, (_, i) => book('b' + i)), secs: 5, view: 'list' },
}
const backup = {
  lang: 'fr', theme: 'dark',
  cats: [{ id: 'c0', name: 'Renamed in backup' }, { id: 'c5', name: 'New cat' }],
  notes: [{ id: 'old', cat: 'c0', title: 'Older in backup', html: '<p>old text</p>', ts: 400 },
    { id: 'stale', cat: 'c0', title: 'Newer in backup', html: '', ts: 200 },
    { id: 'gone', cat: 'c0', title: 'Deleted since', html: '<p>back again</p>', ts: 50 }],
  todos: [{ id: 't1', text: 'Changed in backup', due: '', done: 1 }, { id: 't2', text: 'New task', due: '', done: 0 }],
  vault: [{ id: 'v1', site: 'a.org', user: 'u', pw: 'newer', note: '', ts: 20 }],
  lib: { books: [book('b0', { page: 99 }), book('x1'), book('x2'), book('x3')], secs: 1000, view: 'flow' },
}

async function restoreFile(page, bytes) {
  await serveFile(page, bytes)
  await page.evaluate(() => restore('/b.plmo'))
  return toastText(page)
}
const state = page => page.evaluate(() => JSON.stringify(db))

describe('merging', () => {
  it('newer ts wins for notes and vault, current for the rest; the shelf stops at 10; twice changes nothing', async () => {
    const page = await h.open({ storage: { plumo: current } })
    const file = makeBackup(backup)
    assert.equal(await restoreFile(page, file), DONE)
    const s = JSON.parse(await state(page))
    assert.deepEqual(s.notes.map(n => n.title), ['Edited since', 'Newer in backup', 'Deleted since'])
    assert.deepEqual(s.cats.map(c => c.name), ['Ideas', 'New cat'])
    assert.deepEqual(s.todos.map(k => k.text), ['Mine', 'New task'])
    assert.equal(s.vault[0].pw, 'newer')
    assert.deepEqual(s.lib.books.map(b => b.id), ['b0', 'b1', 'b2', 'b3', 'b4', 'b5', 'b6', 'b7', 'b8', 'x1'])
    assert.equal(s.lib.books[0].page, 1)
    assert.deepEqual([s.lang, s.theme, s.tour, s.lib.secs, s.lib.view], ['en', 'light', 1, 5, 'list'])
    assert.match(await page.textContent('#items'), /Deleted since/)
    const text = await stored(page)
    assert.deepEqual(JSON.parse(text), s)

    assert.equal(await restoreFile(page, file), DONE)
    assert.equal(await state(page), JSON.stringify(s))
    assert.equal(await stored(page), text)
    await page.context().close()
  })

  it('cleans restored notes like pasted markup and keeps covers only as pictures', async () => {
    const page = await h.open({ storage: { plumo: { ...current, lib: { books: [] } } } })
    const html = '<p>ok<img src="x" onerror="window.pwned=1"><script>window.pwned=2</script></p>' +
      '<table><tbody><tr><td>cell</td></tr></tbody></table><pre><code class="hl">let a = 1</code></pre>' +
      '<span class="mf" data-tex="x^2" contenteditable="false">x²</span><a href="javascript:alert(1)">link</a>'
    await restoreFile(page, makeBackup({
      notes: [{ id: 'dirty', cat: 'c0', title: 't', html, ts: 1, extra: 'dropped' }],
      lib: { books: [book('p1', { cv: 'https://tracker.example/c.jpg' }), book('p2', { cv: 'data:image/jpeg;base64,AAAA' })] },
    }))
    const s = await page.evaluate(() => ({ n: db.notes.find(n => n.id === 'dirty'), books: db.lib.books, pwned: window.pwned }))
    assert.ok(!/onerror|script|javascript:/i.test(s.n.html), s.n.html)
    assert.match(s.n.html, /<table>.*cell.*<\/table>/)
    // A class the editor never writes does not come in: it could pick up one of the page's own rules.
    assert.match(s.n.html, /<pre><code>let a = 1<\/code><\/pre>/)
    assert.match(s.n.html, /data-tex="x\^2"/)
    assert.equal('extra' in s.n, false)
    assert.equal(s.books[0].cv, undefined)
    assert.equal(s.books[1].cv, 'data:image/jpeg;base64,AAAA')
    await page.evaluate(() => window.open('dirty'))
    assert.equal(await page.evaluate(() => window.pwned), undefined)
    await page.context().close()
  })

  it('leaves everything as it was when the merged database cannot be stored', async () => {
    const page = await h.open({ storage: { plumo: current } })
    const before = [await stored(page), await page.evaluate(() => JSON.stringify(db))]
    await page.evaluate(() => { window.writeStore = () => Promise.reject(new Error('QuotaExceededError')) })
    assert.equal(await restoreFile(page, makeBackup(backup)), 'Storage error — the backup was not restored.')
    assert.deepEqual([await stored(page), await page.evaluate(() => JSON.stringify(db))], before)
    await page.context().close()
  })

  it('keeps the PIN of a protected installation and stores the result sealed', async () => {
    const page = await h.open({ storage: { plumo: current } })
    await protect(page, '86420')
    assert.equal(await restoreFile(page, makeBackup(backup)), DONE)
    const inside = openRecord(await stored(page), '86420')
    assert.equal(inside.lk.ty, 'pin')
    assert.ok(inside.notes.some(n => n.title === 'Deleted since'))
    await page.context().close()
  })
})

describe('fresh installation', () => {
  it('offers the newest backup of the backup folder and restores it on yes', async () => {
    const files = {
      '/docs/Plumo Backups/Plumo-20260502-0800.plmo': [...makeBackup({ notes: [{ id: 'n2', cat: 'c0', title: 'Newest', html: '', ts: 2 }] })],
      '/docs/Plumo Backups/Plumo-20260501-0800.plmo': [...makeBackup({ notes: [{ id: 'n1', cat: 'c0', title: 'Older', html: '', ts: 1 }] })],
    }
    const list = Object.keys(files).map(p => [p.split('/').pop(), p])
    const page = await h.open({ host: { answers: { backup_list: list } } })
    await page.evaluate(f => { window.__host.answers.read_file = a => new Uint8Array(f[a.path]).buffer }, files)
    await page.waitForSelector('dialog[open]')
    assert.equal(await page.textContent('dialog[open] p'), 'A previous Plumo backup was found on this PC. Restore it?')
    await page.click('dialog[open] button[value=y]')
    await page.waitForFunction(() => db.notes.length === 1)
    assert.deepEqual(await page.evaluate(() => db.notes.map(n => n.title)), ['Newest'])
    const reads = await page.evaluate(() => window.__host.calls.filter(c => c[0] === 'read_file').map(c => c[1].path))
    assert.deepEqual(reads, [list[0][1]])
    await page.context().close()
  })

  it('asks nothing when the database was found or the folder is empty', async () => {
    for (const opts of [{ storage: { plumo: current }, host: { answers: { backup_list: [['a.plmo', '/a.plmo']] } } }, {}]) {
      const page = await h.open(opts)
      await page.waitForTimeout(300)
      assert.equal(await page.locator('dialog[open]').count(), 0)
      await page.context().close()
    }
  })
})
