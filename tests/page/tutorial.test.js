// The first-run tutorial: when it opens by itself, its steps, and what may show above it.
import { describe, it, before, after } from 'node:test'
import assert from 'node:assert/strict'
/* global readStore */
import { setup } from './harness.mjs'
import { sealRecord } from './sealed-node.mjs'

const NOTE = { id: 'n1', cat: 'c0', title: 'Plans', html: '<p>hello world</p>', ts: 1000, cr: 1000 }
const DB = { lang: 'en', theme: 'light', tour: 1, cats: [{ id: 'c0', name: 'Work' }], notes: [NOTE], todos: [] }

let h
before(async () => { h = await setup() })
after(() => h.close())

const dialogText = page => page.evaluate(() => {
  const d = document.querySelector('#dlg[open]')
  return d ? [d.querySelector('h2').textContent, d.querySelector('small').textContent] : null
})
const storedTour = page => page.evaluate(async () => { await window.__PLUMO_FLUSH__(); return JSON.parse(readStore('plumo')).tour })

describe('first-run tutorial', () => {
  it('opens at the first start, steps through n/5, and not at the second start', async () => {
    const page = await h.open({ tour: true })
    assert.deepEqual(await dialogText(page), ['Welcome to Plumo', '1/5'])
    assert.equal(await storedTour(page), 1)
    await page.click('#dlg [data-go]')
    assert.deepEqual(await dialogText(page), ['Write & format', '2/5'])
    await page.keyboard.press('Escape')
    assert.equal(await dialogText(page), null)
    await page.reload()
    assert.equal(await dialogText(page), null)
  })

  it('closes with Skip and on its last step, and opens again from ❓', async () => {
    const page = await h.open({ locale: 'fr-FR', tour: true })
    assert.deepEqual(await dialogText(page), ['Bienvenue dans Plumo', '1/5'])
    await page.click('#dlg [data-skip]')
    assert.equal(await dialogText(page), null)
    await page.click('[data-e="tour"]')
    for (let i = 0; i < 4; i++) await page.click('#dlg [data-go]')
    assert.deepEqual(await dialogText(page), ['Partager et exporter', '5/5'])
    assert.equal(await page.textContent('#dlg [data-go]'), 'C’est parti')
    await page.click('#dlg [data-go]')
    assert.equal(await dialogText(page), null)
  })

  it('never opens over the lock screen', async () => {
    const page = await h.open({ storage: { plumo: sealRecord({ ...DB, tour: undefined }, '12345') }, tour: true })
    await page.waitForSelector('#lock input')
    assert.equal(await dialogText(page), null)
  })

  it('lets the offer of a backup found at a fresh installation show above it', async () => {
    const page = await h.open({ host: { answers: { backup_list: [['plumo-1.plmo', '/backups/plumo-1.plmo']] } }, tour: true })
    await page.waitForFunction(() => document.querySelectorAll('dialog[open]').length === 2)
    const top = await page.evaluate(() => {
      const el = document.elementFromPoint(innerWidth / 2, innerHeight / 2)
      return el.closest('dialog') === document.getElementById('dlg') ? 'tour' : el.closest('dialog')?.textContent
    })
    assert.match(top, /backup/i)
  })
})
