// The page comes back when its web process dies: killed with SIGKILL while a
// note is being typed, the window shows the notes again as last stored, and the
// program still answers a second launch and Quit.
/* global db, save */
import { describe, it, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import { startDesktop, waitUntil } from './harness.mjs'

// The web processes the program started (ps shortens the name to 15 characters).
function webProcesses(pid) {
  const out = execFileSync('ps', ['-o', 'pid=,comm=', '--ppid', String(pid)], { encoding: 'utf8' })
  return out.split('\n').map(l => l.trim().split(/\s+/)).filter(([, c]) => c === 'WebKitWebProces').map(([p]) => Number(p))
}

describe('web process recovery', () => {
  let desktop
  before(async () => { desktop = await startDesktop() })
  after(async () => { await desktop?.close() })

  it('reloads the page after kill -9 of its web process, with everything stored before', async () => {
    const app = await desktop.launch([])
    let page = await app.connect()
    await page.waitForBoot()
    const before = await page.run(async () => {
      db.notes.unshift({ id: 'crash1', cat: db.cats[0]?.id || '', title: 'Written before', html: '<p>kept</p>', ts: Date.now() })
      save()
      await window.__PLUMO_FLUSH__()
      // Typing goes on as the process dies.
      window.setInterval(() => { db.notes[0].html += 'x'; save() }, 5)
      return performance.timeOrigin
    })
    const killed = webProcesses(app.proc.pid)
    assert.ok(killed.length > 0, 'a web process runs')
    for (const pid of killed) process.kill(pid, 'SIGKILL')
    await page.close()
    // A new page, in a new web process, as at a new start.
    page = await app.connect()
    await page.waitForBoot()
    const after = await waitUntil(() => page.run(() => ({
      origin: performance.timeOrigin,
      note: db.notes.find(n => n.id === 'crash1'),
      shown: document.getElementById('items')?.textContent.includes('Written before'),
    })), { what: 'the notes again' })
    assert.notEqual(after.origin, before)
    assert.equal(after.note.title, 'Written before')
    assert.match(after.note.html, /^<p>kept<\/p>x*$/)
    assert.ok(webProcesses(app.proc.pid).every(pid => !killed.includes(pid)))
    assert.equal((await desktop.run([])).code, 0)
    assert.deepEqual(await desktop.clickTray('Quit'), { clicked: 'Quit' })
    assert.deepEqual(await app.exited, { code: 0, signal: null })
  })
})
