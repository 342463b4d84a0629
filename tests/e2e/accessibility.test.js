// The real program read by a screen reader's way in: the accessibility tree over
// AT-SPI (an accessibility bus started on the test's private session bus) names
// the sidebar's buttons and the tabs in the interface language, and follows a
// change of language.
/* global db, render, showTab */
import { describe, it, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { join } from 'node:path'
import { startDesktop, waitUntil, ROOT, APP_ID } from './harness.mjs'

const READER = join(ROOT, 'tests/e2e/atspi-names.py')
const SIDEBAR = {
  en: {
    tabs: ['Notes', 'Tasks & Planner', 'Library', 'Passwords'],
    buttons: ['Theme', 'Settings', 'EN Language: English', 'Tutorial', 'About'],
  },
  fr: {
    tabs: ['Notes', 'Tâches & Planning', 'Bibliothèque', 'Mots de passe'],
    buttons: ['Thème', 'Paramètres', 'FR Langue : français', 'Tutoriel', 'À propos'],
  },
}

describe('accessibility tree over AT-SPI', () => {
  let desktop, app, page
  before(async () => {
    desktop = await startDesktop()
    await desktop.helper('/usr/libexec/at-spi-bus-launcher', ['--launch-immediately'], { ready: false })
    await waitUntil(() => desktop.runTool('gdbus', ['call', '--session', '--dest', 'org.a11y.Bus',
      '--object-path', '/org/a11y/bus', '--method', 'org.a11y.Bus.GetAddress']), { what: 'the accessibility bus' })
    app = await desktop.launch([], { without: ['NO_AT_BRIDGE'] })
    page = await app.connect()
    await page.waitForBoot()
  })
  after(async () => { await desktop?.close() })

  // [role, name, selected] of the program's tabs and buttons.
  const tree = async () => JSON.parse((await desktop.runTool('/usr/bin/python3', [READER, APP_ID, 'page tab', 'push button'])).stdout)

  for (const lang of ['en', 'fr']) {
    it(`names the tabs and the sidebar's buttons in ${lang === 'en' ? 'English' : 'French'}`, async () => {
      await page.run(lang => { db.lang = lang; showTab('tasks'); render() }, lang)
      const want = SIDEBAR[lang]
      const seen = await waitUntil(async () => {
        const t = await tree()
        const tabs = t.filter(([role]) => role === 'page tab')
        const names = new Set(t.map(([, name]) => name))
        return tabs.map(([, name]) => name).join('|') === want.tabs.join('|') && want.buttons.every(b => names.has(b)) && t
      }, { what: `the ${lang} names over AT-SPI`, every: 500 })
      assert.deepEqual(seen.filter(([role]) => role === 'page tab'),
        want.tabs.map((name, i) => ['page tab', name, i === 1]))
    })
  }
})
