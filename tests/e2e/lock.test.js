// The real program with a PIN: what reaches the disk is sealed, the next start
// shows the lock screen, and the PIN brings the note back.
import { describe, it, before, after, afterEach } from 'node:test'
import assert from 'node:assert/strict'
import { readdirSync, readFileSync, statSync } from 'node:fs'
import { join } from 'node:path'
import { startDesktop, waitUntil } from './harness.mjs'

/* global db */

const NOTE = 'Meet at the old mill at dawn'

function filesUnder(dir) {
  return readdirSync(dir, { recursive: true }).map(f => join(dir, f)).filter(f => {
    try { return statSync(f).isFile() } catch { return false }
  })
}

// Files holding `text` in UTF-8 or UTF-16 (how WebKit keeps local storage values).
// The storage process may outlive the program and remove its journal files meanwhile.
function holding(dir, text) {
  const forms = [Buffer.from(text, 'utf8'), Buffer.from(text, 'utf16le')]
  return filesUnder(dir).filter(f => {
    let b
    try { b = readFileSync(f) } catch (e) { if (e.code === 'ENOENT') return false; throw e }
    return forms.some(x => b.includes(x))
  })
}

async function quit(desktop, app) {
  assert.deepEqual(await desktop.clickTray('Quit'), { clicked: 'Quit' })
  return app.exited
}

describe('app lock on the real program', () => {
  let desktop
  before(async () => { desktop = await startDesktop() })
  after(async () => { await desktop?.close() })
  afterEach(async () => { await desktop.stopApps() })

  it('seals what it stores and opens it again with the PIN after a restart', async () => {
    const app = await desktop.launch([])
    const page = await app.connect()
    await page.waitForBoot()
    const set = await page.run(async () => {
      const done = window.setupLock()
      const fields = document.querySelectorAll('dialog.sec input[type=password]')
      fields[0].value = '50505'
      fields[1].value = '50505'
      document.querySelector('dialog.sec button[value=ok]').click()
      return done
    })
    assert.equal(set, true)
    await page.run(note => {
      window.newNote()
      const title = document.querySelector('#ttl')
      title.value = note
      title.dispatchEvent(new Event('input', { bubbles: true }))
    }, NOTE)
    assert.deepEqual(await quit(desktop, app), { code: 0, signal: null })

    const data = join(desktop.home, '.local/share')
    // The web view's storage process may still be writing as the program ends.
    await waitUntil(() => holding(data, '"sealed":1').length > 0, { timeout: 60000, what: 'the sealed record on disk' })
    assert.deepEqual(holding(desktop.home, NOTE), [], 'no note text in clear')

    const again = await desktop.launch([])
    const page2 = await again.connect()
    await page2.waitForBoot()
    await waitUntil(() => page2.run(() => !!document.querySelector('#lock input')), { timeout: 60000, what: 'the lock screen' })
    assert.equal(await page2.run(() => document.querySelector('#items').children.length), 0)
    await page2.run(() => {
      const f = document.querySelector('#lock input')
      f.value = '50505'
      f.dispatchEvent(new Event('input', { bubbles: true }))
    })
    await waitUntil(() => page2.run(() => !document.querySelector('#lock')), { timeout: 60000, what: 'the unlock' })
    assert.deepEqual(await page2.run(() => db.notes.map(n => n.title)), [NOTE])
    assert.deepEqual(await quit(desktop, again), { code: 0, signal: null })
    assert.deepEqual(holding(desktop.home, NOTE), [], 'still nothing in clear after the unlock')
  })
})
