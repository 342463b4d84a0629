// Math formulas: KaTeX loaded from the page on first use, `kr` against KaTeX in
// Node byte for byte, every template parsed by KaTeX and temml, the bounds on
// size and expansion, composing templates, the dialog, and stored formulas after
// a reload.
import { describe, it, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { createRequire } from 'node:module'
/* global readStore, TPL, SYM, kr, fillTpl, KX */
import { setup } from './harness.mjs'

const require = createRequire(import.meta.url)
const katex = require('katex')
const temml = require('temml')

const OPTS = disp => ({ displayMode: disp, throwOnError: false, output: 'html', strict: 'ignore', trust: false, maxSize: 20, maxExpand: 1000 })
const NOTE = { id: 'n1', cat: 'c0', title: 'Plans', html: '<p>one two</p>', ts: 1000, cr: 1000 }
const db = (notes, lang = 'en') => ({ lang, theme: 'light', tour: 1, cats: [{ id: 'c0', name: 'Work' }], notes, todos: [] })

let h
before(async () => { h = await setup() })
after(() => h.close())

async function openNote(notes = [NOTE], lang) {
  const page = await h.open({ storage: { plumo: db(notes, lang) } })
  await page.click('[data-n="n1"]')
  await page.waitForFunction(() => document.getElementById('ed').isContentEditable)
  return page
}

async function storedHtml(page) {
  await page.waitForFunction(() => {
    const n = JSON.parse(readStore('plumo')).notes.find(n => n.id === 'n1')
    return n && n.html === document.getElementById('ed').innerHTML
  }, null, { timeout: 3000 })
  return page.evaluate(() => JSON.parse(readStore('plumo')).notes[0].html)
}

const waitDialog = page => page.waitForFunction(() => document.getElementById('md')?.open && !!document.querySelector('#md .mprev'))
const source = page => page.$eval('#md [data-mx]', t => t.value)

describe('typesetting', () => {
  it('gives what KaTeX gives in Node, for every template, every symbol and broken sources', async () => {
    const page = await openNote()
    await page.evaluate(() => KX())
    const { tpls, syms } = await page.evaluate(() => ({
      tpls: TPL.flatMap(([, list]) => list.map(tp => fillTpl(tp[2], tp[3]))),
      syms: SYM.map(s => s[1]),
    }))
    assert.equal(tpls.length, 50)
    assert.equal(syms.length, 41)
    const sources = [...tpls, ...syms, '\\frac{a}{', '\\undefinedcommand{x}', 'x^{2', '']
    const ours = await page.evaluate(list => list.flatMap(s => [kr(s, false), kr(s, true)]), sources)
    sources.forEach((s, i) => {
      assert.equal(ours[2 * i], katex.renderToString(s, OPTS(false)), 'inline ' + s)
      assert.equal(ours[2 * i + 1], katex.renderToString(s, OPTS(true)), 'display ' + s)
    })
    assert.match(ours[ours.length - 6], /color:#cc0000/, 'an undefined command shows in the error colour')
    assert.match(ours[ours.length - 8], /katex-error/, 'a malformed source shows the error form')
    for (const s of tpls) {
      assert.doesNotThrow(() => katex.renderToString(s, { throwOnError: true, strict: 'ignore' }), s)
      assert.doesNotThrow(() => temml.renderToString(s, { throwOnError: true }), 'temml: ' + s)
    }
    assert.deepEqual(page.errors, [])
  })

  it('bounds huge rules and recursive macros, and never throws', async () => {
    const page = await openNote()
    await page.evaluate(() => KX())
    const r = await page.evaluate(() => {
      const host = document.createElement('div')
      host.innerHTML = kr('\\rule{5000em}{5000em}', true)
      document.body.append(host)
      const box = host.querySelector('.rule').getBoundingClientRect()
      const loop = kr('\\def\\a{\\a}\\a', false)
      // A failure inside KaTeX that is no parse error still gives the error form.
      const real = katex.renderToString
      katex.renderToString = () => { throw new TypeError('boom') }
      const broken = kr('x<y', false)
      katex.renderToString = real
      return { w: box.width, h: box.height, fs: parseFloat(getComputedStyle(host.querySelector('.katex')).fontSize), loop, broken }
    })
    assert.ok(r.w <= 20 * r.fs + 1 && r.h <= 20 * r.fs + 1, `${r.w} × ${r.h} at ${r.fs}px`)
    assert.match(r.loop, /katex-error/)
    assert.match(r.loop, /Too many expansions/)
    assert.equal(r.broken, '<span class="katex-error" title="boom" style="color:#cc0000">x&lt;y</span>')
  })

  it('composes a template in one pass: "$&" and "{x}" in a field stay as typed', async () => {
    const page = await openNote()
    const out = await page.evaluate(() => [
      fillTpl('\\frac{@a}{@b}', { a: '$&', b: '{x}' }),
      fillTpl('\\frac{@a}{@b}', { a: '@b', b: "$'$`$$" }),
      fillTpl('@a^{@n}+@a', { a: '' }),
    ])
    assert.deepEqual(out, ['\\frac{$&}{{x}}', "\\frac{@b}{$'$`$$}", '^{n}+'])
  })
})

describe('the formula dialog', () => {
  it('loads KaTeX from the page on first use and opens on the fraction template', async () => {
    const page = await openNote()
    assert.equal(await page.evaluate(() => typeof window.katex), 'undefined', 'not loaded at start-up')
    await page.click('#ed')
    await page.click('[data-e="math"]')
    await waitDialog(page)
    assert.equal(await source(page), '\\frac{a}{b}')
    assert.deepEqual(await page.$$eval('#md [data-mf]', f => f.map(f => [f.dataset.mf, f.value])), [['a', 'a'], ['b', 'b']])
    assert.equal(await page.$eval('#md .mprev', p => !!p.querySelector('.katex .mfrac')), true)
    assert.equal(await page.$eval('#md [data-mc="alg"]', b => b.classList.contains('on')), true)
    // Loaded from the page's own files, with its fonts.
    const loaded = await page.evaluate(() => performance.getEntriesByType('resource').map(e => new URL(e.name).pathname))
    assert.ok(loaded.includes('/vendor/katex/katex.min.js') && loaded.includes('/vendor/katex/katex.min.css'))
    await page.waitForFunction(() => document.fonts.check('16px KaTeX_Main'))
    assert.deepEqual(page.errors, [])
  })

  it('picks templates, recomposes on field input, inserts symbols in place of the selection', async () => {
    const page = await openNote()
    await page.click('[data-e="math"]')
    await waitDialog(page)
    await page.fill('#md [data-mx]', 'typed by hand')
    await page.fill('#md [data-mf="a"]', '$&')
    assert.equal(await source(page), '\\frac{$&}{b}', 'a field discards the typed source')
    const logTitle = await page.$eval('#md [data-mt="7"]', b => b.title)
    assert.equal(logTitle, 'Logarithm')
    await page.click('#md [data-mt="7"]')
    assert.deepEqual(await page.$$eval('#md [data-mf]', f => f.map(f => f.value)), ['10', 'x'])
    await page.fill('#md [data-mf="x"]', 'y')
    assert.equal(await source(page), '\\log_{10}\\left(y\\right)')
    await page.click('#md [data-mc="lin"]')
    assert.equal(await page.$$eval('#md [data-mt]', b => b.length), 6)
    await page.$eval('#md [data-mx]', t => t.select())
    await page.click('#md [data-ms="0"]')
    assert.equal(await source(page), '\\alpha')
    assert.equal(await page.evaluate(() => document.activeElement.matches('#md [data-mx]')), true)
    // A blank source inserts nothing and the dialog stays.
    await page.fill('#md [data-mx]', '   ')
    await page.click('#md [data-ma="insert"]')
    assert.equal(await page.evaluate(() => document.getElementById('md')?.open === true), true)
  })

  it('inserts at the caret the user left, inline with a no-break space or displayed with a paragraph', async () => {
    const page = await openNote()
    await page.evaluate(() => {
      const ed = document.getElementById('ed')
      ed.focus()
      getSelection().collapse(ed.querySelector('p').firstChild, 3)
    })
    await page.click('[data-e="math"]')
    await waitDialog(page)
    await page.fill('#md [data-mx]', 'x^2')
    await page.click('#md [data-ma="insert"]')
    let html = await storedHtml(page)
    assert.match(html, /^<p>one<span class="mf" data-tex="x\^2" contenteditable="false"><span class="katex"><span class="katex-html"[^]*<\/span>&nbsp;(?:&nbsp;| )two<\/p>$/)
    // The caret left at the end of the note; the source's markup characters stay text.
    await page.evaluate(() => {
      const last = document.querySelector('#ed p').lastChild
      getSelection().collapse(last, last.length)
    })
    await page.click('[data-e="math"]')
    await waitDialog(page)
    await page.fill('#md [data-mx]', 'a<b \\& \\text{"c"}')
    await page.check('#md [data-md]')
    await page.click('#md [data-ma="insert"]')
    html = await storedHtml(page)
    assert.match(html, /two<\/p><div class="mf mfd" data-tex="a&lt;b \\&amp; \\text\{&quot;c&quot;\}" contenteditable="false"><span class="katex-display"><span class="katex"><span class="katex-html"[^]*<\/div><p><br><\/p>$/)
  })

  it('re-edits a formula by double-click and replaces it in place', async () => {
    const page = await openNote([{ ...NOTE, html: '<p>a <span class="mf" data-tex="\\frac{1}{2}" contenteditable="false">½</span> b</p>' +
      '<div class="mf mfd" data-tex="E=mc^2" contenteditable="false">E</div><p>end</p>' }])
    await page.dblclick('#ed .mfd')
    await waitDialog(page)
    assert.equal(await source(page), 'E=mc^2')
    assert.equal(await page.$eval('#md [data-md]', c => c.checked), true)
    assert.equal(await page.$$eval('#md [data-mf]', f => f.length), 0, 'no template is picked')
    await page.uncheck('#md [data-md]')
    await page.click('#md [data-ma="insert"]')
    const html = await storedHtml(page)
    assert.match(html, /<\/span> b<\/p><span class="mf" data-tex="E=mc\^2" contenteditable="false"><span class="katex">[^]*<\/span><p>end<\/p>$/)
    assert.equal(await page.$$eval('#ed .mf', f => f.length), 2)
    await page.dblclick('#ed p .mf')
    await waitDialog(page)
    await page.keyboard.press('Escape')
    assert.equal(await storedHtml(page), html, 'Escape changes nothing')
  })

  it('shows the French names and texts, and a toast when KaTeX cannot be loaded', async () => {
    const page = await openNote([NOTE], 'fr')
    await page.route('**/vendor/katex/katex.min.js', r => r.abort())
    await page.click('[data-e="math"]')
    await page.waitForFunction(() => document.getElementById('toast').textContent.startsWith('KaTeX missing: '))
    assert.equal(await page.evaluate(() => document.getElementById('md')?.open === true), false)
    await page.unroute('**/vendor/katex/katex.min.js')
    await page.click('[data-e="math"]')
    await waitDialog(page)
    const titles = await page.$$eval('#md [data-mt]', b => b.map(b => b.title))
    assert.deepEqual(titles.slice(0, 3), ['Fraction', 'Puissance', 'Racine carrée'])
    const text = await page.$eval('#md', d => d.textContent)
    for (const s of ['Formule mathématique', 'LaTeX (optionnel, avancé)', 'Centrée sur sa propre ligne', 'Symboles', 'Aperçu',
      'Algèbre', 'Analyse', 'Trigonométrie', 'Géométrie', 'Statistiques', 'Algèbre linéaire', 'Logique & ensembles', 'Physique',
      'Insérer', 'Annuler']) assert.ok(text.includes(s), s)
  })
})

describe('stored formulas', () => {
  it('show KaTeX layout in a note opened after a reload', async () => {
    const page = await openNote()
    await page.click('[data-e="math"]')
    await waitDialog(page)
    await page.click('#md [data-ma="insert"]')
    await storedHtml(page)
    await page.reload()
    assert.equal(await page.evaluate(() => !!document.querySelector('link[href*="katex"]')), false, 'nothing loaded before a note needs it')
    await page.click('[data-n="n1"]')
    await page.waitForFunction(() => {
      const m = document.querySelector('#ed .mf .katex')
      return m && getComputedStyle(m).fontFamily.includes('KaTeX_Main')
    })
    assert.equal(await page.evaluate(() => typeof window.katex), 'undefined', 'the style sheet alone')
  })
})
