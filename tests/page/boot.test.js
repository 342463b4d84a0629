// The boot sequence with files to open: a book path from the start or the
// open-file event goes to the reader, waiting for the unlock when the database
// is protected; a backup path asks to restore it. Every boot stops a share left running.
import { describe, it, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { setup } from './harness.mjs'
import { fixture, giveFiles } from './books.mjs'
import { makeBackup } from './backup-node.mjs'
import { sealRecord } from './sealed-node.mjs'

/* global db, book */

let h
before(async () => { h = await setup() })
after(async () => { await h.close() })

const plainDb = { lang: 'en', theme: 'light', cats: [{ id: 'c0', name: 'Ideas', lk: true }], todos: [],
  notes: [{ id: 'n1', cat: 'c0', title: 'Mine', html: '<p>a</p>', ts: 5 }] }
const PDF = fixture('pdf', 'outline-5-pages.pdf')
const opened = page => page.waitForFunction(() => book && book.name === 'Sea' && !document.getElementById('viewer').hidden)
const calls = (page, name) => page.evaluate(n => window.__host.calls.filter(c => c[0] === n).map(c => c[1]), name)

describe('boot', () => {
  it('opens the book the program was started with, after the start-up steps', async () => {
    const page = await h.open({ storage: { plumo: plainDb }, host: { answers: { take_open_file: '/books/Sea.pdf' } } })
    await giveFiles(page, { '/books/Sea.pdf': PDF })
    await page.evaluate(() => window.__host.emit('open-file', '/books/Sea.pdf'))
    await opened(page)
    assert.deepEqual(await page.evaluate(() => db.lib.books.map(b => b.path)), ['/books/Sea.pdf'])
    assert.deepEqual(await calls(page, 'share_stop'), [{}])
    assert.deepEqual(await calls(page, 'privacy'), [{ on: true }])
    assert.equal(await page.evaluate(() => db.cats[0].lk), undefined)
    assert.ok(await page.evaluate(() => db.created > 0))
    await page.context().close()
  })

  it('keeps the newest path while locked and opens it right after unlocking', async () => {
    const page = await h.open({ storage: { plumo: sealRecord(plainDb, 'the right one', { ty: 'pw' }) },
      host: { answers: { take_open_file: '/books/Old.pdf' } } })
    await giveFiles(page, { '/books/Sea.pdf': PDF, '/books/Old.pdf': PDF })
    await page.evaluate(() => window.__host.emit('open-file', '/books/Sea.pdf'))
    assert.deepEqual(await calls(page, 'read_file'), [], 'nothing read while locked')
    assert.ok(await page.isVisible('#lock'))
    assert.deepEqual(await calls(page, 'share_stop'), [{}], 'a share never outlives a lock')
    await page.fill('#lock input', 'the right one')
    await page.press('#lock input', 'Enter')
    await opened(page)
    assert.deepEqual(await page.evaluate(() => db.lib.books.map(b => b.path)), ['/books/Sea.pdf'])
    assert.equal(await page.evaluate(() => db.notes[0].title), 'Mine')
    await page.context().close()
  })

  it('asks before restoring a backup it is asked to open; no leaves everything as it was', async () => {
    const page = await h.open({ storage: { plumo: plainDb } })
    const backup = makeBackup({ ...plainDb, notes: [{ id: 'n2', cat: 'c0', title: 'From backup', html: '<p>b</p>', ts: 9 }] })
    await giveFiles(page, { '/home/me/Plumo-20260504-0930.plmo': backup })
    const question = 'Restore the backup “Plumo-20260504-0930.plmo”? Restoring merges it with your data: nothing is deleted.'
    for (const [answer, titles] of [['n', ['Mine']], ['y', ['From backup', 'Mine']]]) {
      await page.evaluate(() => window.__host.emit('open-file', '/home/me/Plumo-20260504-0930.plmo'))
      await page.waitForSelector('dialog[open] button[value=y]')
      assert.equal(await page.textContent('dialog[open] p'), question)
      await page.click(`dialog[open] button[value=${answer}]`)
      if (answer === 'y') await page.waitForFunction(() => db.notes.length === 2)
      assert.deepEqual(await page.evaluate(() => db.notes.map(n => n.title).sort()), titles)
    }
    await page.context().close()
  })

  it('a backup handed over while locked asks once the database is open', async () => {
    const page = await h.open({ storage: { plumo: sealRecord(plainDb, '24680', { ty: 'pin' }) },
      host: { answers: { take_open_file: '/home/me/old.PLMO' } } })
    assert.equal(await page.$('dialog[open] button[value=y]'), null)
    await page.fill('#lock input', '24680')
    await page.waitForSelector('dialog[open] button[value=y]')
    assert.match(await page.textContent('dialog[open] p'), /^Restore the backup “old\.PLMO”\?/)
    await page.click('dialog[open] button[value=n]')
    assert.deepEqual(await calls(page, 'read_file'), [])
    await page.context().close()
  })
})
