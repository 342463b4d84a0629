// The English and French text tables and redrawing in the other language.
import { describe, it, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { setup, stored } from './harness.mjs'

// Page globals used inside page.evaluate callbacks.
/* global L, t, addL, db */

let h
before(async () => { h = await setup() })
after(async () => { await h.close() })

describe('text tables', () => {
  it('hold the same keys in both languages, as plain text', async () => {
    const page = await h.open({})
    const r = await page.evaluate(() => ({ en: L.en, fr: L.fr }))
    assert.deepEqual(Object.keys(r.fr).sort(), Object.keys(r.en).sort())
    const texts = lang => Object.entries(r[lang]).flatMap(([k, v]) => [v].flat(2).map(s => [k, s]))
    for (const lang of ['en', 'fr']) {
      for (const [k, s] of texts(lang)) {
        assert.equal(typeof s, 'string', `${lang}.${k}`)
        assert.ok(s.length > 0, `${lang}.${k} is empty`)
        assert.doesNotMatch(s, /<|&[#a-z0-9]+;/i, `${lang}.${k} must not hold markup`)
      }
      assert.equal(r[lang].cats.length, 4)
      assert.equal(r[lang].steps.length, 5)
      assert.ok(r[lang].steps.every(p => p.length === 2))
    }
    assert.deepEqual(r.fr.steps.map(p => p[0]), ['Bienvenue dans Plumo', 'Écrire et mettre en forme', 'Tâches et planning',
      'Bibliothèque', 'Partager et exporter'])
    assert.equal(r.en.done, 'Let’s go')
    await page.context().close()
  })

  it('looks keys up in the current language, with nothing for a missing key', async () => {
    const page = await h.open({})
    const r = await page.evaluate(() => {
      addL({ zz_test: ['one', 'un'] })
      const a = [t('zz_test'), t('no_such_key')]
      addL({ zz_test: ['two', 'deux'] })
      db.lang = 'fr'
      return [...a, t('zz_test'), t('no_such_key')]
    })
    assert.deepEqual(r, ['one', undefined, 'deux', undefined])
    await page.context().close()
  })
})

describe('switching the language', () => {
  it('redraws labels, placeholders and the all-notes entry at once', async () => {
    const page = await h.open({ locale: 'en-GB' })
    const read = () => page.evaluate(() => ({
      tabs: [...document.querySelectorAll('nav [data-tab] [data-i]')].slice(0, 3).map(e => e.textContent),
      all: document.querySelector('[data-cat="all"]').textContent,
      addcat: document.getElementById('addcat').textContent,
      newnote: document.getElementById('new').textContent,
      ph: ['q', 'ttl', 'nt'].map(id => document.getElementById(id).placeholder),
      lang: document.getElementById('lang').textContent,
      html: document.documentElement.lang,
      tutorial: document.querySelector('.foot [data-e="tour"]').title,
    }))
    await page.click('#lang')
    assert.deepEqual(await read(), {
      tabs: ['Notes', 'Tâches & Planning', 'Bibliothèque'],
      all: 'Toutes les notes',
      addcat: '+ Catégorie',
      newnote: '+ Nouvelle note',
      ph: ['Rechercher…', 'Titre', 'Nouvelle tâche…'],
      lang: 'FR',
      html: 'fr',
      tutorial: 'Tutorial',
    })
    assert.equal(JSON.parse(await stored(page, 'plumo_pref')).lang, 'fr')
    await page.click('#lang')
    const back = await read()
    assert.deepEqual([back.tabs[1], back.all, back.lang], ['Tasks & Planner', 'All notes', 'EN'])
    await page.context().close()
  })

  it('asks the French question before deleting a category of two notes', async () => {
    const db = {
      lang: 'fr', theme: 'light', tour: 1, cats: [{ id: 'c0', name: 'Travail' }], todos: [],
      notes: [{ id: 'a', cat: 'c0', title: 'A', html: '', ts: 1 }, { id: 'b', cat: 'c0', title: 'B', html: '', ts: 2 }],
    }
    const page = await h.open({ storage: { plumo: db } })
    await page.click('[data-dc="c0"]')
    const d = page.locator('body > dialog[open]:not(#dlg)')
    assert.equal(await d.locator('p').textContent(), 'Cette catégorie contient 2 note(s). Voulez-vous vraiment la supprimer ?')
    assert.deepEqual(await d.locator('button').allTextContents(), ['Oui', 'Non'])
    await d.locator('button[value="n"]').click()
    assert.equal(await page.evaluate(() => db.cats.length), 1)
    await page.context().close()
  })
})
