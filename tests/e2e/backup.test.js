// Automatic backup and the fresh-installation offer on the real program, on a
// desktop whose user-dirs names no Documents folder.
import { describe, it, before, after, afterEach } from 'node:test'
import assert from 'node:assert/strict'
import { existsSync, readdirSync, readFileSync, rmSync } from 'node:fs'
import { gunzipSync } from 'node:zlib'
import { join } from 'node:path'
import { startDesktop, waitUntil } from './harness.mjs'

/* global db, save */

async function quit(desktop, app) {
  assert.deepEqual(await desktop.clickTray('Quit'), { clicked: 'Quit' })
  return app.exited
}

describe('backups on the real program', () => {
  let desktop
  before(async () => {
    desktop = await startDesktop()
    rmSync(join(desktop.home, '.config/user-dirs.dirs'))
    rmSync(join(desktop.home, 'Documents'), { recursive: true })
  })
  after(async () => { await desktop?.close() })
  afterEach(async () => { await desktop.stopApps() })

  it('writes the automatic backup into Documents/Plumo Backups and offers it to a fresh profile', async () => {
    const app = await desktop.launch([])
    const page = await app.connect()
    await page.waitForBoot()
    await page.run(() => {
      window.newNote()
      const title = document.querySelector('#ttl')
      title.value = 'Worth keeping'
      title.dispatchEvent(new Event('input', { bubbles: true }))
      db.bk = { auto: true, enc: false }
      save()
    })
    assert.deepEqual(await quit(desktop, app), { code: 0, signal: null })

    // The next start backs up 4 s after boot.
    const folder = join(desktop.home, 'Documents/Plumo Backups')
    const again = await desktop.launch([])
    const files = await waitUntil(() => existsSync(folder) && readdirSync(folder).filter(f => f.endsWith('.plmo')).length && readdirSync(folder),
      { timeout: 60000, what: 'the automatic backup' })
    assert.equal(files.length, 1)
    assert.match(files[0], /^Plumo-\d{8}-\d{4}\.plmo$/)
    const bytes = readFileSync(join(folder, files[0]))
    assert.equal(bytes.subarray(0, 5).toString('latin1'), 'PLMO0')
    const env = JSON.parse(gunzipSync(bytes.subarray(5)).toString('utf8'))
    assert.equal(env.app, 'plumo')
    assert.deepEqual(env.db.notes.map(n => n.title), ['Worth keeping'])
    assert.deepEqual(await quit(desktop, again), { code: 0, signal: null })

    // A new profile: the page finds no database and offers the backup.
    rmSync(join(desktop.home, '.local/share'), { recursive: true })
    rmSync(join(desktop.home, '.cache'), { recursive: true, force: true })
    const fresh = await desktop.launch([])
    const page3 = await fresh.connect()
    await page3.waitForBoot()
    await waitUntil(() => page3.run(() => !!document.querySelector('dialog[open] button[value=y]')), { timeout: 60000, what: 'the restore offer' })
    await page3.run(() => document.querySelector('dialog[open] button[value=y]').click())
    await waitUntil(() => page3.run(() => db.notes.length === 1), { timeout: 60000, what: 'the restore' })
    assert.deepEqual(await page3.run(() => db.notes.map(n => n.title)), ['Worth keeping'])
    assert.deepEqual(await quit(desktop, fresh), { code: 0, signal: null })
  })
})
