// The real program: a note's language sets the engine's spelling languages,
// and the font list names the families installed here.
import { describe, it, before, after, afterEach } from 'node:test'
import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import { startDesktop, waitUntil } from './harness.mjs'

/* global db, save, render, FONTS */

describe('spelling languages and fonts on the real program', () => {
  let desktop
  before(async () => { desktop = await startDesktop() })
  after(async () => { await desktop?.close() })
  afterEach(async () => { await desktop.stopApps() })

  it('checks spelling in the note\'s language, detected or chosen, read back from the engine', async () => {
    const app = await desktop.launch([])
    const page = await app.connect()
    await page.waitForBoot()
    await page.run(() => {
      db.tour = 1
      document.querySelectorAll('dialog[open]').forEach(d => d.close())
      db.notes.push({ id: 'sp1', cat: db.cats[0].id, title: 'fr', html: '<p>Le chat est sur la table et il regarde le chien avec plaisir</p>', ts: 1, cr: 1 })
      save()
      render()
      open('sp1')
    })
    const langs = () => page.invoke('spell_languages', {})
    await waitUntil(async () => (await langs()).join() === 'fr_FR', { what: 'French spelling' })
    assert.equal(await page.run(() => document.getElementById('lgc').textContent), '🌐 FR (auto)')
    // The manual cycle from automatic: EN, then FR, ES, DE.
    for (let i = 0; i < 4; i++) await page.run(() => document.getElementById('lgc').click())
    await waitUntil(async () => (await langs()).join() === 'de_DE', { what: 'German spelling' })
    assert.equal(await page.run(() => document.getElementById('lgc').textContent), '🌐 DE')
    assert.deepEqual(await page.invoke('spell_languages', { codes: ['it', 'pt'] }), ['it_IT', 'pt_PT'])
  })

  it('lists the installed families, the usual names first when something installed draws them', async () => {
    const app = await desktop.launch([])
    const page = await app.connect()
    await page.waitForBoot()
    const installed = new Set(execFileSync('fc-list', [':', 'family'], { encoding: 'utf8' }).split('\n')
      .filter(Boolean).map(l => l.split(',')[0]))
    const answer = await page.invoke('font_families', { names: ['Arial', 'Segoe UI'] })
    assert.deepEqual(new Set(answer.families), installed)
    assert.equal(answer.resolved['Segoe UI'], null)
    assert.ok(installed.has(answer.resolved.Arial), answer.resolved.Arial)
    await waitUntil(() => page.run(() => document.querySelectorAll('#font option').length > 3), { what: 'the font list' })
    const shown = await page.run(() => [...document.querySelectorAll('#font option')].map(o => o.textContent))
    const [names, usual] = await page.run(async () => [FONTS, await window.__PLUMO__.invoke('font_families', { names: FONTS })])
    const drawn = names.filter(f => usual.resolved[f])
    // The usual names something installed draws, in their order, then the other families by name.
    assert.deepEqual(shown.slice(0, drawn.length), drawn)
    const rest = shown.slice(drawn.length)
    assert.deepEqual(rest, [...rest].sort((a, b) => a.localeCompare(b, 'en', { sensitivity: 'base' })))
    assert.ok(rest.every(f => installed.has(f)))
    assert.ok(!shown.includes('Segoe UI'))
  })
})
