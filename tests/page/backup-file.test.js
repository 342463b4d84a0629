// Backup files against Node's own zlib and crypto in both directions, and the
// files the page refuses with the bk_bad text, changing nothing.
import { describe, it, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { setup } from './harness.mjs'
import { makeBackup, readBackupNode, restoreBytes } from './backup-node.mjs'
import { stored } from './sealed-node.mjs'

/* global db, mkBackup, backupDlg */

let h
before(async () => { h = await setup() })
after(async () => { await h.close() })

// 09:30 in the page's time zone (Paris, summer time).
const T0 = new Date('2026-05-04T09:30:00+02:00').getTime()
const BAD = 'Cannot read this backup (wrong passphrase or corrupted file)'
const DONE = '✓ Backup restored and merged with your current data'
const toastText = page => page.evaluate(() => { const el = document.getElementById('toast'); return el.hidden ? null : el.textContent })
const current = { lang: 'en', theme: 'light', cats: [{ id: 'c0', name: 'Ideas' }],
  notes: [{ id: 'n1', cat: 'c0', title: 'Mine', html: '<p>here</p>', ts: 100 }], todos: [],
  vault: [{ id: 'v1', site: 'example.org', user: 'me', pw: 'hunter2', note: '', ts: 1 }],
  lk: { s: 'c2FsdA==', it: 600000, v: 'dmVy', ty: 'pin' }, bk: { auto: true, enc: false, last: 7 } }
const incoming = { lang: 'fr', cats: [{ id: 'c9', name: 'From backup' }],
  notes: [{ id: 'n9', cat: 'c9', title: 'Restored note', html: '<p>back</p>', ts: 50 }], todos: [] }

describe('backups made by the page', () => {
  for (const pass of [null, 'a long passphrase']) {
    it(`${pass ? 'encrypted' : 'plain'}: read by independent code, envelope fields in order, no lock record`, async () => {
      // Unprotected page whose stored record still has a lock record, as a test shortcut.
      const page = await h.open({ storage: { plumo: current }, clock: T0 })
      const bytes = Buffer.from(await page.evaluate(async p => Array.from(await mkBackup(p)), pass))
      const r = readBackupNode(bytes, pass)
      assert.equal(r.magic, pass ? 'PLMO1' : 'PLMO0')
      assert.deepEqual([...r.gzip.subarray(0, 2)], [0x1f, 0x8b])
      if (pass) assert.equal(bytes.length, 5 + 16 + 12 + r.gzip.length + 16)
      else assert.deepEqual([...bytes.subarray(5, 7)], [0x1f, 0x8b])
      const env = JSON.parse(r.text)
      assert.deepEqual(Object.keys(env), ['v', 'app', 'ts', 'db'])
      assert.equal(env.v, 1)
      assert.equal(env.app, 'plumo')
      assert.ok(env.ts >= T0 && env.ts < T0 + 60000)
      assert.equal('lk' in env.db, false)
      assert.deepEqual(env.db.vault, current.vault)
      assert.deepEqual(env.db.bk, current.bk)
      assert.equal(env.db.notes[0].html, '<p>here</p>')
      await page.context().close()
    })
  }

  it('manual backup: asks the passphrase twice, names the file by the local time and saves it', async () => {
    const page = await h.open({ storage: { plumo: current }, clock: T0 })
    await page.evaluate(() => { window.__host.answers.save_file = a => { window.saved = [a.name, Array.from(a.data)]; return true } })
    const run = async (a, b) => {
      const done = page.evaluate(() => backupDlg())
      await page.waitForSelector('dialog.sec[open]')
      const f = page.locator('dialog.sec input[type=password]')
      await f.nth(0).fill(a)
      await f.nth(1).fill(b)
      await page.click('dialog.sec button[value=ok]')
      await done
      return toastText(page)
    }
    for (const [a, b] of [['short', 'short'], ['a long passphrase', 'a long passphrasf']]) {
      assert.equal(await run(a, b), 'Entries do not match or are too weak')
      assert.equal(await page.evaluate(() => window.saved), undefined)
    }
    assert.equal(await run('a long passphrase', 'a long passphrase'), '✓ Backup saved')
    const [name, data] = await page.evaluate(() => window.saved)
    assert.equal(name, 'Plumo-20260504-0930.plmo')
    assert.equal(JSON.parse(readBackupNode(data, 'a long passphrase').text).db.notes[0].title, 'Mine')

    // Plain with a vault asks first; "No" saves nothing.
    await page.evaluate(() => { window.saved = undefined })
    const done = page.evaluate(() => backupDlg())
    await page.waitForSelector('dialog.sec[open]')
    await page.check('dialog.sec input[value="0"]')
    await page.click('dialog.sec button[value=ok]')
    await page.waitForSelector('dialog:not(.sec)[open]')
    assert.match(await page.textContent('dialog[open] p'), /UNENCRYPTED/)
    await page.click('dialog[open] button[value=n]')
    await done
    assert.equal(await page.evaluate(() => window.saved), undefined)
    await page.context().close()
  })
})

describe('backups made by independent code', () => {
  it('plain and encrypted ones restore and merge', async () => {
    const page = await h.open({ storage: { plumo: current } })
    assert.equal(await restoreBytes(page, makeBackup(incoming)), DONE)
    assert.equal(await restoreBytes(page, makeBackup({ notes: [{ id: 'n8', cat: 'c9', title: 'Sealed one', html: '', ts: 1 }] }, 'passphrase!'), 'passphrase!'), DONE)
    const s = await page.evaluate(() => ({ notes: db.notes.map(n => n.title), cats: db.cats.map(c => c.name), lang: db.lang }))
    assert.deepEqual(s.notes, ['Mine', 'Restored note', 'Sealed one'])
    assert.deepEqual(s.cats, ['Ideas', 'From backup'])
    assert.equal(s.lang, 'en', 'settings of the backup are not taken')
    assert.equal(JSON.parse(await stored(page)).notes.length, 3)
    await page.context().close()
  })

  const bad = [
    ['a wrong passphrase', () => makeBackup(incoming, 'right passphrase'), 'wrong passphrase'],
    ['another application', () => makeBackup(incoming, null, { app: 'notplumo' })],
    ['a truncated file', () => makeBackup(incoming).subarray(0, 30)],
    ['a truncated encrypted file', () => makeBackup(incoming, 'right passphrase').subarray(0, 40), 'right passphrase'],
    ['garbage', () => Buffer.from('PLMO0 this is not gzip at all')],
    ['another start', () => Buffer.concat([Buffer.from('PLMO2'), makeBackup(incoming).subarray(5)])],
    ['an empty file', () => Buffer.alloc(0)],
    ['a list that is not a list', () => makeBackup({ notes: { id: 'x' } })],
    ['a record without a text id', () => makeBackup({ notes: [{ id: 5, title: 'x' }] })],
    ['a field of the wrong kind', () => makeBackup({ notes: [{ id: 'x', title: 'ok', html: { evil: 1 } }] })],
  ]
  for (const [what, make, pass] of bad) {
    it(`refuses ${what} with bk_bad and changes nothing`, async () => {
      const page = await h.open({ storage: { plumo: current } })
      const before = [await stored(page), await page.evaluate(() => JSON.stringify(db))]
      assert.equal(await restoreBytes(page, make(), pass), BAD)
      assert.deepEqual([await stored(page), await page.evaluate(() => JSON.stringify(db))], before)
      await page.context().close()
    })
  }
})
