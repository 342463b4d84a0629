// Pasting into a note: source code is recognised and coloured, markup from other
// programs is cleaned, anything else is the web view's own paste.
import { describe, it, before, after } from 'node:test'
import assert from 'node:assert/strict'
/* global readStore */
import { setup } from './harness.mjs'

const NOTE = { id: 'n1', cat: 'c0', title: 'Paste', html: '<p>x</p>', ts: 1000, cr: 1000 }
const DB = { lang: 'en', theme: 'light', tour: 1, cats: [{ id: 'c0', name: 'Work' }], notes: [NOTE], todos: [] }

// One of each object the editor puts into a note: pictures of every kind it
// accepts (SVG both base64 and plain), a coloured code block, a link, a font,
// a colour, a highlight, a size, a table, a rule, a checkbox and a quote.
const SVG = '<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8"><rect width="8" height="8" fill="red"/></svg>'
const PNG = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg=='
const GIF = 'R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7'
const EVERY_OBJECT = '<h1>Heading</h1>' +
  `<p>Pictures <img src="data:image/png;base64,${PNG}"> <img src="data:image/gif;base64,${GIF}"> ` +
  `<img src="data:image/jpeg;base64,/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAP//////////////////////////////////////////////////////////////////////////////////////wgALCAABAAEBAREA/8QAFBABAAAAAAAAAAAAAAAAAAAAAP/aAAgBAQABPxA=">` +
  `<img src="data:image/webp;base64,UklGRhoAAABXRUJQVlA4TA0AAAAvAAAAEAcQERGIiP4HAA==">` +
  `<img src="data:image/svg+xml;base64,${Buffer.from(SVG).toString('base64')}">` +
  `<img src="data:image/svg+xml,${encodeURIComponent(SVG)}"></p>` +
  '<pre class="code"><span class="tk">const</span> a = <span class="tn">1</span> <span class="tc">// one</span></pre>' +
  '<p><a href="https://example.com/x">a link</a> <font face="Georgia">a font</font> <font color="#e11d48">red</font> ' +
  '<span style="background-color: rgb(253, 224, 71);">marked</span> <font size="5">big</font> ☐&nbsp;task</p>' +
  '<table><tbody><tr><td>a</td><td>b</td></tr></tbody></table><hr><blockquote>quoted</blockquote>'

// What a note holds, object by object, in a form that survives the web view's reformatting.
function objects() {
  const ed = document.getElementById('ed')
  const all = sel => [...ed.querySelectorAll(sel)]
  return {
    pictures: all('img').map(i => i.getAttribute('src')),
    code: all('pre.code').map(p => [p.textContent, [...p.querySelectorAll('span')].map(s => s.className + ':' + s.textContent)]),
    links: all('a').map(a => a.getAttribute('href') + ' ' + a.textContent),
    fonts: all('font[face]').map(f => f.getAttribute('face').replace(/"/g, '') + ' ' + f.textContent),
    colours: all('font[color], [style*="color"]').filter(e => getComputedStyle(e).color === 'rgb(225, 29, 72)').map(e => e.textContent),
    marks: all('[style*="background"]').filter(e => getComputedStyle(e).backgroundColor === 'rgb(253, 224, 71)').map(e => e.textContent),
    cells: all('td').map(td => td.textContent),
    blocks: all('h1, hr, blockquote').map(e => e.localName + ':' + e.textContent),
    text: ed.textContent.replace(/\s+/g, ' ').trim(),
  }
}

let h
before(async () => { h = await setup() })
after(() => h.close())

async function openNote() {
  const page = await h.open({ storage: { plumo: DB } })
  await page.click('[data-n="n1"]')
  return page
}

// Dispatches a paste of the given clipboard types at the end of the note; returns
// whether the web view's own paste was suppressed.
function paste(page, data, start = '<p>x</p>') {
  return page.evaluate(([data, start]) => {
    const ed = document.getElementById('ed')
    ed.innerHTML = start
    ed.focus()
    getSelection().collapse(ed.querySelector('p') || ed, ed.querySelector('p') ? 1 : 0)
    const dt = new DataTransfer()
    for (const [type, v] of Object.entries(data)) dt.setData(type, v)
    const ev = new ClipboardEvent('paste', { clipboardData: dt, bubbles: true, cancelable: true })
    ed.dispatchEvent(ev)
    return ev.defaultPrevented
  }, [data, start])
}

async function stored(page) {
  await page.waitForFunction(() =>
    JSON.parse(readStore('plumo')).notes[0].html === document.getElementById('ed').innerHTML, null, { timeout: 3000 })
  return page.evaluate(() => JSON.parse(readStore('plumo')).notes[0].html)
}

describe('code detection', () => {
  const CASES = [
    ['two lines, one pair of parentheses', 'call (me)\nlater', false],
    ['two print calls with quoted letters', "print('a')\nprint('b')", true],
    ['one code-like line', 'function f() { return g(1); }', false],
    ['an assignment and three pairs of braces', 'x = 5 # note\n{}{}{}', true],
    ['an arrow counts once', 'a => b\nc => d', false],
    ['four arrows', 'a => b\nc => d\ne => f\ng => h', true],
    ['def, import and function as words', 'def f\nimport x\nfunction\nfunction', true],
    ['the same letters inside words', 'undef f\nreimport x\nfunctional\nfunctions', false],
    ['Windows line ends', 'f();\r\ng();', true],
    ['prose with a smiley', 'see you :)\nbye', false],
  ]
  it('counts code marks over several lines', async () => {
    const page = await h.open({})
    for (const [name, text, want] of CASES) {
      assert.equal(await page.evaluate(`isCode(${JSON.stringify(text)})`), want, name)
    }
  })
})

describe('code colouring', () => {
  const span = (c, s) => `<span class="${c}">${s}</span>`
  const CASES = [
    ['number and hash comment', 'x = 5 # note', `x = ${span('tn', '5')} ${span('tc', '# note')}`],
    ['keyword and single-quoted string', "print('a')", `${span('tk', 'print')}(${span('ts', "'a'")})`],
    ['escaped quote inside a string', '"a\\"b" + c', `${span('ts', '"a\\"b"')} + c`],
    ['block comment across lines', 'a /* one\ntwo */ b', `a ${span('tc', '/* one\ntwo */')} b`],
    ['backquoted string across lines', '`one\ntwo`', span('ts', '`one\ntwo`')],
    ['a string ends at the line end', '"open\n"', '"open\n"'],
    ['a comment marker inside a string', '"http://x"', span('ts', '"http://x"')],
    ['a quote inside a comment', "// it's", span('tc', "// it's")],
    ['decimals, not names with digits', 'x1 = 1.5', `x1 = ${span('tn', '1.5')}`],
    ['keywords only as whole words', 'classes None self', `classes ${span('tk', 'None')} ${span('tk', 'self')}`],
    ['markup is escaped and never coloured', 'a < b && c > 1', `a &lt; b &amp;&amp; c &gt; ${span('tn', '1')}`],
    ['a colour starts a comment', 'color: #fff; margin: 0', `color: ${span('tc', '#fff; margin: 0')}`],
  ]
  it('colours comments, strings, numbers and keywords in one pass', async () => {
    const page = await h.open({})
    for (const [name, text, want] of CASES) {
      assert.equal(await page.evaluate(`tok(${JSON.stringify(text)})`), want, name)
    }
  })
})

describe('editor paste', () => {
  it('turns pasted code into a coloured block on its own lines', async () => {
    const page = await openNote()
    // After text, the block still starts a line of its own; in an empty note it is the first line.
    for (const start of ['<p>x</p>', '']) {
      assert.equal(await paste(page, { 'text/plain': "print('a')\nprint('b')" }, start), true)
      const html = await stored(page)
      assert.match(html, /<pre class="code"><span class="tk">print<\/span>\(<span class="ts">'a'<\/span>\)\n<span class="tk">print<\/span>\(<span class="ts">'b'<\/span>\)<\/pre>/)
      if (start) assert.match(html, /^<p>x<\/p><pre/)
      // A line to go on typing below the block.
      assert.ok(await page.evaluate(() => {
        const next = document.querySelector('#ed pre.code').nextSibling
        return next.nodeName === 'BR' || (next.nodeName === 'P' && next.innerHTML === '<br>')
      }), html)
    }
    const colours = await page.$$eval('#ed pre.code span', s => s.map(e => [e.className, getComputedStyle(e).color]))
    assert.deepEqual(colours, [['tk', 'rgb(196, 181, 253)'], ['ts', 'rgb(134, 239, 172)'],
      ['tk', 'rgb(196, 181, 253)'], ['ts', 'rgb(134, 239, 172)']])
  })

  it('colours a hash comment and a number in pasted code', async () => {
    const page = await openNote()
    assert.equal(await paste(page, { 'text/plain': 'x = 5 # note\n{}{}{}' }), true)
    await stored(page)
    assert.deepEqual(await page.$$eval('#ed pre.code span', s => s.map(e => [e.className, e.textContent])),
      [['tn', '5'], ['tc', '# note']])
  })

  it('leaves prose and single lines to the web view', async () => {
    const page = await openNote()
    for (const text of ['call (me)\nlater', 'function f() { return g(1); }']) {
      assert.equal(await paste(page, { 'text/plain': text }), false, text)
    }
  })

  it('keeps formatting but nothing active from pasted markup', async () => {
    const page = await openNote()
    const hostile = '<meta charset="utf-8"><!--StartFragment--><p onclick="x()" id="dlg">plain ' +
      '<b style="color: red">bold</b><script>window.pwned = 1</script>' +
      '<img src="x" onerror="window.pwned = 2"><img src="data:image/png;base64,iVBORw0KGgo=" alt="dot">' +
      '<a href="javascript:window.pwned = 3">bad</a> <a href="https://ok.example/">good</a>' +
      '<iframe src="https://evil.example/"></iframe><style>#ed { display: none }</style>' +
      '<span style="background: url(https://track.example/p.gif)">tracked</span>' +
      '<svg viewBox="0 0 10 10"><script>1</script><a href="javascript:1"><text x="1">svg text</text></a>' +
      '<foreignObject><div>inside</div></foreignObject><set attributeName="href" to="javascript:1"/></svg>' +
      '<form><input value="field"><button>press</button></form><article>kept text</article>' +
      '<span data-i="title" data-n="n1" data-e="undo" data-sh="wifi">own words</span>' +
      '<em class="nofocus">caret welcome</em><u class="nofocus mf">both</u>' +
      '<span class="mf" data-tex="x^2" contenteditable="false">x²</span></p>' +
      '<figure class="fig" data-k="draw" data-j="{}" data-al="c" contenteditable="false"><svg viewBox="0 0 1 1"></svg></figure><!--EndFragment-->'
    assert.equal(await paste(page, { 'text/html': hostile, 'text/plain': 'plain bold bad good' }), true)
    const html = await stored(page)
    for (const bad of [/script/i, /onclick|onerror/i, /javascript:/i, /iframe/i, /<style/i, /\bid=/, /url\(/,
      /foreignObject|inside/, /<form|<input|<button/, /<set\b/, /src="x"/, /StartFragment/,
      /data-(i|n|e|sh)=/, /nofocus/]) {
      assert.doesNotMatch(html, bad)
    }
    for (const good of [/<b style="color: red;?">bold<\/b>/, /<a href="https:\/\/ok.example\/">good<\/a>/,
      /<img src="data:image\/png;base64,iVBORw0KGgo=" alt="dot">/, /bad/, /svg text/, /kept text/, /tracked/,
      /<svg viewBox="0 0 10 10">/, /own words/, /data-tex="x\^2"/, /<em>caret welcome<\/em>/, /<u class="mf">both<\/u>/,
      /<figure class="fig" data-k="draw" data-j="\{\}" data-al="c" contenteditable="false">/]) {
      assert.match(html, good)
    }
    await page.waitForTimeout(100)
    assert.equal(await page.evaluate(() => window.pwned), undefined)
    assert.equal(await page.$eval('#dlg', d => d.parentElement.localName), 'body')
  })

  it('pastes the plain text of markup that cleans down to nothing', async () => {
    const page = await openNote()
    const CASES = [
      ['a formula', '<math><mi>a</mi><mo>+</mo><mi>b</mi></math>', 'a+b'],
      ['a remote picture', '<img src="https://pics.example/a.png" alt="a+b">', 'a+b'],
    ]
    for (const [name, html, text] of CASES) {
      assert.equal(await paste(page, { 'text/html': html, 'text/plain': text }), true, name)
      assert.equal(await stored(page), '<p>xa+b</p>', name)
    }
  })

  it('cleans markup dropped from another program', async () => {
    const page = await openNote()
    const html = await page.evaluate(() => {
      const ed = document.getElementById('ed')
      const r = ed.getBoundingClientRect()
      const dt = new DataTransfer()
      dt.setData('text/html', '<p>dropped <img src="x" onerror="window.pwned = 1"><a href="javascript:1">link</a></p>')
      ed.dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true,
        clientX: r.left + 40, clientY: r.top + 20 }))
      return ed.innerHTML
    })
    assert.match(html, /dropped/)
    assert.doesNotMatch(html, /onerror|javascript:|src="x"/)
    assert.equal(await stored(page), html)
  })

  it('saves what the web view itself pastes', async () => {
    const page = await openNote()
    await page.context().grantPermissions(['clipboard-read', 'clipboard-write'])
    await page.evaluate(() => {
      const ed = document.getElementById('ed')
      ed.focus()
      getSelection().collapse(ed.querySelector('p'), 1)
      return navigator.clipboard.writeText(' and more text')
    })
    await page.keyboard.press('Control+V')
    const html = await stored(page)
    assert.match(html, /x and more text/)
  })

  it('pastes a copied code block with its picture as markup, not as new code', async () => {
    const page = await openNote()
    const code = 'function f(a) {\n  return g(a);\n}\nconst x = () => { f(1); };'
    const html = `<pre class="code">${code.replace(/</g, '&lt;')}</pre><p><img src="data:image/svg+xml;base64,${Buffer.from(SVG).toString('base64')}"></p>`
    assert.equal(await paste(page, { 'text/plain': code, 'text/html': html }), true)
    const r = await page.evaluate(() => {
      const ed = document.getElementById('ed')
      return [ed.querySelectorAll('img[src^="data:image/svg+xml"]').length, ed.querySelectorAll('pre.code').length]
    })
    assert.deepEqual(r, [1, 1])
  })

  it('loses nothing the editor inserts when a note is cut, pasted back and copied into another note', async () => {
    const page = await h.open({ storage: { plumo: { ...DB, notes: [{ ...NOTE, html: EVERY_OBJECT }, { ...NOTE, id: 'n2', title: 'Other', html: '' }] } } })
    await page.context().grantPermissions(['clipboard-read', 'clipboard-write'])
    await page.click('[data-n="n1"]')
    const before = await page.evaluate(objects)
    assert.equal(before.pictures.length, 6, 'every picture kind is in the note')

    await page.focus('#ed')
    await page.keyboard.press('Control+A')
    await page.keyboard.press('Control+X')
    assert.equal(await page.evaluate(() => document.getElementById('ed').querySelectorAll('img').length), 0)
    await page.keyboard.press('Control+V')
    await stored(page)
    assert.deepEqual(await page.evaluate(objects), before, 'cut and pasted back within the note')

    await page.keyboard.press('Control+A')
    await page.keyboard.press('Control+C')
    await page.click('[data-n="n2"]')
    await page.focus('#ed')
    await page.keyboard.press('Control+V')
    await stored(page, 'n2')
    assert.deepEqual(await page.evaluate(objects), before, 'copied into another note')
    assert.deepEqual(page.errors, [])
  })
})
