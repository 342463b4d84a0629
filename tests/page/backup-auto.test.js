// Automatic backups on the page clock: due only 20 hours after the last one,
// once per start, the vault left out unless encrypted, the passphrase asked
// twice once per run, failures silent; and the backup settings controls.
import { describe, it, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { setup } from './harness.mjs'
import { readBackupNode } from './backup-node.mjs'
import { stored } from './sealed-node.mjs'

/* global db, save, backupSettings */

let h
before(async () => { h = await setup() })
after(async () => { await h.close() })

const T0 = new Date('2026-05-04T09:30:00+02:00').getTime()
const HOUR = 3600000
const toastText = page => page.evaluate(() => { const el = document.getElementById('toast'); return el.hidden ? null : el.textContent })
const base = { lang: 'en', theme: 'light', cats: [{ id: 'c0', name: 'Ideas' }],
  notes: [{ id: 'n1', cat: 'c0', title: 'Daily', html: '', ts: 1 }], todos: [],
  vault: [{ id: 'v1', site: 'bank.example', user: 'me', pw: 'sesame', note: '', ts: 1 }] }

async function openAt(bk, extra = {}) {
  const page = await h.open({ storage: { plumo: { ...base, bk } }, clock: T0, ...extra })
  await page.evaluate(() => {
    window.written = []
    window.__host.answers.backup_write = a => { window.written.push([a.name, Array.from(a.data)]); return '/docs/Plumo Backups/' + a.name }
  })
  return page
}
const written = page => page.evaluate(() => window.written)

describe('automatic backup', () => {
  it('waits for 20 hours since the last one, runs once per start, without the vault in clear', async () => {
    const page = await openAt({ auto: true, enc: false, last: T0 - 19 * HOUR })
    await page.clock.fastForward(5000)
    assert.deepEqual(await written(page), [], 'only 19 hours')

    await page.evaluate(l => { db.bk.last = l; save(); return window.__PLUMO_FLUSH__() }, T0 - 21 * HOUR)
    await page.reload()
    await page.evaluate(() => {
      window.written = []
      window.__host.answers.backup_write = a => { window.written.push([a.name, Array.from(a.data)]); return '/p' }
    })
    await page.clock.fastForward(5000)
    await page.waitForFunction(() => window.written.length === 1)
    const [[name, data]] = await written(page)
    assert.match(name, /^Plumo-20260504-09\d\d\.plmo$/)
    const r = readBackupNode(data)
    assert.equal(r.magic, 'PLMO0')
    const env = JSON.parse(r.text)
    assert.equal(env.db.notes[0].title, 'Daily')
    assert.equal('vault' in env.db, false)
    const last = await page.evaluate(() => db.bk.last)
    assert.ok(last >= T0 && last < T0 + HOUR)
    assert.equal(JSON.parse(await stored(page)).bk.last, last)

    await page.clock.fastForward(25 * HOUR)
    assert.equal((await written(page)).length, 1, 'a program left running backs up at its next start')
    await page.context().close()
  })

  it('encrypted: asks the passphrase twice, once per run, and keeps the vault', async () => {
    const page = await openAt({ auto: true, enc: true })
    await page.clock.fastForward(5000)
    const answer = async (a, b) => {
      await page.waitForSelector('dialog.sec[open]')
      const f = page.locator('dialog.sec input')
      await f.nth(0).fill(a)
      await f.nth(1).fill(b)
      await page.click('dialog.sec button[value=ok]')
    }
    await answer('daily passphrase', 'daily passphrasE')
    assert.equal(await toastText(page), 'Entries do not match or are too weak')
    assert.deepEqual(await written(page), [])

    // A mismatch counts as cancelled: the next attempt (the check box) asks again.
    await page.evaluate(() => {
      const box = document.createElement('div')
      box.id = 'bkbox'
      document.body.append(box)
      backupSettings(box)
    })
    await page.click('#bkbox [data-bk=auto]')
    await page.click('#bkbox [data-bk=auto]')
    await answer('daily passphrase', 'daily passphrase')
    await page.waitForFunction(() => window.written.length === 1)
    const env = JSON.parse(readBackupNode((await written(page))[0][1], 'daily passphrase').text)
    assert.equal(env.db.vault[0].pw, 'sesame')

    // Due again (as after 20 hours): the passphrase of this run is used without asking.
    await page.evaluate(() => { db.bk.last = 0 })
    await page.click('#bkbox [data-bk=auto]')
    await page.click('#bkbox [data-bk=auto]')
    await page.waitForFunction(() => window.written.length === 2)
    assert.equal(await page.locator('dialog.sec[open]').count(), 0)
    await page.context().close()
  })

  it('stays silent and keeps the last time when the host cannot write', async () => {
    const page = await openAt({ auto: true, enc: false, last: 1 })
    await page.evaluate(() => { window.__host.answers.backup_write = { reject: 'unknown path' } })
    await page.clock.fastForward(5000)
    await page.waitForFunction(() => window.__host.calls.some(c => c[0] === 'backup_write'))
    await page.evaluate(() => new Promise(r => setTimeout(r, 50)))
    assert.equal(await page.evaluate(() => db.bk.last), 1)
    assert.equal(await toastText(page), null)
    await page.context().close()
  })

  it('does nothing when switched off or never set up', async () => {
    for (const bk of [undefined, { auto: false, enc: false }]) {
      const page = await openAt(bk)
      await page.clock.fastForward(10000)
      assert.equal(await page.evaluate(() => window.__host.calls.filter(c => c[0] === 'backup_write').length), 0)
      await page.context().close()
    }
  })
})

describe('backup settings', () => {
  it('shows the options, the note in both languages, and stores the check boxes', async () => {
    for (const [lang, note] of [['en', /leave the passwords out/], ['fr', /n’incluent pas les mots de passe/]]) {
      const page = await openAt(undefined, { storage: { plumo: { ...base, lang } } })
      await page.evaluate(() => {
        const box = document.createElement('div')
        box.id = 'bkbox'
        document.body.append(box)
        backupSettings(box)
      })
      assert.match(await page.textContent('#bkbox small'), note)
      await page.click('#bkbox [data-bk=enc]')
      assert.deepEqual(JSON.parse(await stored(page)).bk, { enc: true })
      await page.context().close()
    }
  })
})
