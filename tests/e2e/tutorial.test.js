// The real program on a fresh profile: the first-run tutorial shows, a real
// Escape closes it, and the next start does not show it again.
import { describe, it, before, after, afterEach } from 'node:test'
import assert from 'node:assert/strict'
/* global db */
import { startDesktop, waitUntil } from './harness.mjs'

const tourShown = page => page.run(() => {
  const d = document.querySelector('#dlg[open]')
  return d && d.querySelector('[data-skip]') ? [d.querySelector('h2').textContent, d.querySelector('small').textContent] : null
})

// A key pressed and released through the driver's input actions (U+E00C is Escape).
const press = (page, value) => page.send('POST', `/session/${page.sid}/actions`, {
  actions: [{ type: 'key', id: 'keyboard', actions: [{ type: 'keyDown', value }, { type: 'keyUp', value }] }],
})

describe('first-run tutorial on the real program', () => {
  let desktop
  before(async () => { desktop = await startDesktop() })
  after(async () => { await desktop?.close() })
  afterEach(async () => { await desktop.stopApps() })

  it('shows on a fresh profile, closes with Escape and stays closed at the next start', async () => {
    const first = await desktop.launch([])
    const page = await first.connect()
    await page.waitForBoot({ tour: true })
    assert.deepEqual(await tourShown(page), ['Welcome to Plumo', '1/5'])
    await press(page, '\uE00C')
    await waitUntil(() => page.run(() => !document.querySelector('#dlg[open]')), { what: 'the tutorial to close' })
    assert.equal(await page.run(() => db.tour), 1)
    assert.deepEqual(await desktop.clickTray('Quit'), { clicked: 'Quit' })
    assert.deepEqual(await first.exited, { code: 0, signal: null })

    const second = await desktop.launch([])
    const again = await second.connect()
    await again.waitForBoot({ tour: true })
    assert.equal(await tourShown(again), null)
    assert.deepEqual(await again.run(() => document.querySelectorAll('dialog[open]').length), 0)
    assert.deepEqual(await desktop.clickTray('Quit'), { clicked: 'Quit' })
    assert.deepEqual(await second.exited, { code: 0, signal: null })
  })
})
