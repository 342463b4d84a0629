// Task reminders on the real program: a task that falls due raises a desktop
// notification through the host's GNotification, seen on the test's session bus
// by a stand-in notification server.
import { describe, it, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { join, dirname } from 'node:path'
import { mkdirSync, writeFileSync, readFileSync, existsSync } from 'node:fs'
import { fileURLToPath } from 'node:url'
/* global readStore */
import { startDesktop, waitUntil } from './harness.mjs'

const here = dirname(fileURLToPath(import.meta.url))

// Adds a task through the form, due one minute ago in local time.
function addOverdue(page, text) {
  return page.run(text => {
    const d = new Date(Date.now() - 60000)
    const p = n => String(n).padStart(2, '0')
    document.getElementById('nt').value = text
    document.getElementById('nd').value =
      `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}T${p(d.getHours())}:${p(d.getMinutes())}`
    document.getElementById('tf').requestSubmit()
  }, text)
}

describe('task reminders', () => {
  let desktop, server, page

  before(async () => {
    desktop = await startDesktop()
    // On the bus before plumo starts: the page asks for permission once, at load.
    server = await desktop.helper('/usr/bin/python3', [join(here, 'notification-daemon.py')])
    const app = await desktop.launch()
    page = await app.connect()
    await page.waitForBoot()
  })
  after(async () => { await desktop?.close() })

  it('raises one desktop notification titled "Plumo" for a task that is due', async () => {
    const text = 'Water the plants <now> & "then" rest'
    await addOverdue(page, text)

    const shown = await server.next(v => v && v.summary === 'Plumo', 25000)
    assert.equal(shown.body, text)
    assert.equal(await page.run(() => document.getElementById('toast').textContent), '⏰ ' + text)
    await waitUntil(() => page.run(() => {
      return window.__PLUMO_FLUSH__().then(() => JSON.parse(readStore('plumo')).todos.every(k => k.n === 1))
    }), { what: 'the reminded flag to be saved' })

    // The next pass leaves it alone.
    await new Promise(r => setTimeout(r, 16000))
    assert.equal(server.lines.filter(v => v && v.summary === 'Plumo').length, 1)
  })
})

describe('task reminders with a notification server started on demand', () => {
  let desktop, page, log

  before(async () => {
    desktop = await startDesktop()
    // Not running when plumo asks for permission: the bus starts it on the first notification.
    log = join(desktop.dir, 'notifications.log')
    const services = join(desktop.env.XDG_DATA_HOME, 'dbus-1/services')
    mkdirSync(services, { recursive: true })
    writeFileSync(join(services, 'org.freedesktop.Notifications.service'),
      `[D-BUS Service]\nName=org.freedesktop.Notifications\nExec=/usr/bin/python3 ${join(here, 'notification-daemon.py')} ${log}\n`)
    const app = await desktop.launch()
    page = await app.connect()
    await page.waitForBoot()
  })
  after(async () => { await desktop?.close() })

  it('still sends the notification', async () => {
    await addOverdue(page, 'Call the bakery')
    const shown = await waitUntil(() => existsSync(log) && readFileSync(log, 'utf8').split('\n')
      .filter(Boolean).map(l => JSON.parse(l)).find(v => v.summary === 'Plumo'),
    { timeout: 25000, what: 'the notification' })
    assert.equal(shown.body, 'Call the bakery')
  })
})
