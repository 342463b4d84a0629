// The page comes back when its web process dies: killed with SIGKILL while a
// note is being typed, the window shows the notes again as last stored, and the
// program still answers a second launch and Quit.
/* global db, save */
import { describe, it, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import { join } from 'node:path'
import { startDesktop, waitUntil, ROOT, APP_ID } from './harness.mjs'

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

describe('a page that keeps ending', () => {
  let desktop
  before(async () => {
    desktop = await startDesktop()
    // The message is answered through the accessibility bus, as a screen reader's user would.
    await desktop.helper('/usr/libexec/at-spi-bus-launcher', ['--launch-immediately'], { ready: false })
    await waitUntil(() => desktop.runTool('gdbus', ['call', '--session', '--dest', 'org.a11y.Bus',
      '--object-path', '/org/a11y/bus', '--method', 'org.a11y.Bus.GetAddress']), { what: 'the accessibility bus' })
  })
  after(async () => { await desktop?.close() })

  const press = async name => JSON.parse((await desktop.runTool('/usr/bin/python3',
    [join(ROOT, 'tests/e2e/atspi-press.py'), APP_ID, name])).stdout).pressed

  it('is reloaded three times in a row, then a message offers Reload, which brings it back', async () => {
    const app = await desktop.launch([], { without: ['NO_AT_BRIDGE'] })
    const killed = []
    // Each time once the page has started again in its new process.
    for (let i = 0; i < 4; i++) {
      const page = await app.connect()
      await page.waitForBoot()
      await page.close()
      const pids = webProcesses(app.proc.pid).filter(p => !killed.includes(p))
      assert.ok(pids.length > 0, `web process ${i + 1} runs`)
      for (const pid of pids) process.kill(pid, 'SIGKILL')
      killed.push(...pids)
    }
    // The fourth end is not reloaded: the message waits, and no web process is started meanwhile.
    await waitUntil(async () => {
      assert.deepEqual(webProcesses(app.proc.pid).filter(p => !killed.includes(p)), [])
      return press('Reload')
    }, { what: 'the Reload message' })
    const page = await app.connect()
    await page.waitForBoot()
    assert.equal(await page.run(() => !!document.getElementById('new')), true)
    assert.deepEqual(await desktop.clickTray('Quit'), { clicked: 'Quit' })
    assert.deepEqual(await app.exited, { code: 0, signal: null })
  })
})
