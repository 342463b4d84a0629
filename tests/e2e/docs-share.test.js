// Sharing in the real program: a note shared over Wi-Fi from the share dialog,
// fetched with curl and compared with what `pack` gives, and the port closed
// once the dialog is.
/* global db, pack */
import { describe, it, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { execFile } from 'node:child_process'
import { promisify } from 'node:util'
import { startDesktop, waitUntil } from './harness.mjs'

// A real HTTP client; only ever pointed at 127.0.0.1.
const curl = (...args) => promisify(execFile)('curl', ['-sS', '--max-time', '5', ...args],
  { encoding: 'buffer', maxBuffer: 1 << 26 })

const NOTE_HTML = '<h1>Courses</h1><div>Du <b>lait</b> &amp; du pain — αβγ</div><ul><li>un</li></ul>' +
  '<table class="tb"><tbody><tr><td>A</td><td>B</td></tr></tbody></table><p><br></p>'

describe('share', () => {
  let desktop, page
  before(async () => {
    desktop = await startDesktop({ portal: true })
    const app = await desktop.launch([])
    page = await app.connect()
    await page.waitForBoot()
    await page.run(html => {
      db.notes.push({ id: 'e2e', cat: db.cats[0].id, title: 'Liste été', html, ts: 1, cr: 1 })
      open('e2e')
    }, NOTE_HTML)
  })
  after(async () => { await desktop?.close() })

  it('shares the note over Wi-Fi until the dialog closes', async () => {
    await page.run(() => {
      document.querySelector('[data-e="share"]').click()
      document.querySelector('#dlg [data-sh="wifi"]').click()
    })
    const address = await waitUntil(() => page.run(() => document.querySelector('#shm b')?.textContent), { what: 'the share address' })
    const m = /^http:\/\/(\d+\.\d+\.\d+\.\d+):(\d+)\/([0-9a-f]+)\/$/.exec(address)
    assert.ok(m, address)
    // The server listens on every IPv4 interface; the test stays on loopback.
    const base = `http://127.0.0.1:${m[2]}/${m[3]}/`
    const list = (await curl(base)).stdout.toString()
    assert.match(list, /<a href="0\/Liste ete\.md">Liste ete\.md<\/a>/)
    const fetched = (await curl(base + '0/Liste%20ete.md')).stdout
    const packed = await page.run(async () => Array.from((await pack('md')).data))
    assert.deepEqual([...fetched], packed)
    assert.match(fetched.toString(), /^# Liste été\n\n# Courses\nDu \*\*lait\*\* & du pain — αβγ\n/)

    await page.run(() => document.querySelector('#dlg [data-close]').click())
    await waitUntil(() => curl(base).then(() => false, e => /Failed to connect|Connection refused|exit code 7/i.test(e.message)),
      { what: 'the port to close' })
  })
})
