// The real program: settings opened with Ctrl+, set a PIN, Ctrl+Alt+L locks
// once the dialog is closed, the PIN unlocks.
import { describe, it, before, after, afterEach } from 'node:test'
import assert from 'node:assert/strict'
import { startDesktop, waitUntil } from './harness.mjs'

/* global db */

const PIN = '24680'

describe('settings and shortcuts on the real program', () => {
  let desktop
  before(async () => { desktop = await startDesktop() })
  after(async () => { await desktop?.close() })
  afterEach(async () => { await desktop.stopApps() })

  it('sets a PIN from the settings dialog, locks with Ctrl+Alt+L and unlocks', async () => {
    const app = await desktop.launch([])
    const page = await app.connect()
    await page.waitForBoot()
    // Whether the page took the key (suppressed its default).
    const key = (k, code, mods) => page.run((k, code, mods) => {
      const ev = new KeyboardEvent('keydown', { key: k, code, ctrlKey: true, bubbles: true, cancelable: true, ...mods })
      document.activeElement.dispatchEvent(ev)
      return ev.defaultPrevented
    }, k, code, mods)

    await key(',', 'Comma', {})
    await waitUntil(() => page.run(() => !!document.querySelector('#dlg[open] [data-st=st_sec]')), { what: 'the settings dialog' })
    await page.run(() => document.querySelector('#dlg [data-lock=set]').click())
    await waitUntil(() => page.run(() => !!document.querySelector('dialog.sec[open]')), { what: 'the PIN setup' })
    await page.run(pin => {
      const f = document.querySelectorAll('dialog.sec input[type=password]')
      f[0].value = pin
      f[1].value = pin
      document.querySelector('dialog.sec button[value=ok]').click()
    }, PIN)
    // The dialog is drawn again once the key is derived.
    await waitUntil(() => page.run(() => document.querySelector('#dlg[open] [data-st=st_sec] b')?.textContent === 'Protection is ON'),
      { timeout: 60000, what: 'the settings dialog again, protected' })

    // No application key acts under the dialog: it is closed first.
    assert.equal(await key('l', 'KeyL', { altKey: true }), false)
    await page.run(() => document.querySelector('#dlg [data-close]').click())
    assert.equal(await key('l', 'KeyL', { altKey: true }), true)
    await waitUntil(() => page.run(() => !!document.querySelector('#lock input')).catch(() => false),
      { timeout: 60000, what: 'the lock screen' })
    await page.run(pin => {
      const f = document.querySelector('#lock input')
      f.value = pin
      f.dispatchEvent(new Event('input', { bubbles: true }))
    }, PIN)
    await waitUntil(() => page.run(() => !document.querySelector('#lock')), { timeout: 60000, what: 'the unlock' })
    assert.equal(await page.run(() => !!db.lk), true)
    assert.deepEqual(await desktop.clickTray('Quit'), { clicked: 'Quit' })
    assert.deepEqual(await app.exited, { code: 0, signal: null })
  })
})
