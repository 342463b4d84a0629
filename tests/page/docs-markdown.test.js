// Markdown and plain-text exports of a note, judged by cmark (Debian's CommonMark
// reader) and python3's html.unescape; the rewrite rules on small markups.
/* global md, dec, mdDoc, txtDoc, exportTitle */
import { describe, it, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import { setup } from './harness.mjs'

const ENV = { ...process.env, LC_ALL: 'C.UTF-8', LANG: 'C.UTF-8' }
const PNG = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAFklEQVR4nGP8z8DAwMDAxMDAwMDAAAANHQEDasKb6QAAAABJRU5ErkJggg=='

// A note holding what the editor makes: headings, emphasis, lists, a code block
// with backticks, a table, pictures (attributes holding ">"), a drawing, formulas,
// French and Greek text, and typed markup and references.
const NOTE_HTML = [
  '<h1>Réunion &amp; plan</h1>',
  '<div>Texte <b>gras</b> et <i>italique</i>, puis <strong>fort&nbsp;</strong>et <em>accent</em>.</div>',
  '<div>Ελληνικά: αβγ — «guillemets» l’été</div>',
  '<div>&lt;script&gt;alert(1)&lt;/script&gt; and &amp;copy; &amp;#65; typed</div>',
  '<ul><li>un</li><li>deux</li></ul>',
  '<ol><li>first</li><li>second</li></ol>',
  '<pre class="code"><span class="tk">const</span> s = <span class="ts">"```"</span>;\nif (x &lt; y &amp;&amp; z) <span class="ts">`a`</span></pre>',
  '<table class="tb"><tbody><tr><th>Col A</th><th>Col B</th></tr><tr><td>A2&nbsp;</td><td><b>B2</b></td></tr></tbody></table><p><br></p>',
  `<div><img src="${PNG}" alt="a > b" title="x>y" style="width: 120px;"></div>`,
  '<figure class="fig" data-k="draw" data-j="{&quot;o&quot;:[{&quot;k&quot;:&quot;text&quot;,&quot;tx&quot;:&quot;1 &gt; 0 &lt;b&gt;&quot;}]}" contenteditable="false">' +
    '<svg xmlns="http://www.w3.org/2000/svg" width="120" height="60" viewBox="0 0 120 60"><rect x="4" y="4" width="110" height="50" fill="#ffffff" stroke="#1e293b" stroke-width="2"></rect>' +
    '<text x="60" y="30" font-size="14" text-anchor="middle" dominant-baseline="central"><tspan x="60" dy="0">Box label</tspan></text></svg></figure><p><br></p>',
  '<div>Formula <span class="mf" data-tex="\\frac{a}{b}" contenteditable="false"><span class="katex">a b</span></span>&nbsp;inline.</div>',
  '<div class="mf mfd" data-tex="E=mc^2" contenteditable="false"><span class="katex-display">E mc2</span></div><p><br></p>',
  '<h2>Sub <i>title</i></h2>',
  '<blockquote>Quoted</blockquote>',
  '<div style="text-align: center;">Centred</div>',
].join('')

let h, page
before(async () => {
  h = await setup()
  page = await h.open({ storage: { plumo: { lang: 'en', theme: 'light', tour: 1, cats: [{ id: 'c0', name: 'Work' }], todos: [],
    notes: [{ id: 'n1', cat: 'c0', title: 'Plan <b>&copy;</b>', html: NOTE_HTML, ts: 1000, cr: 1000 }] } } })
  await page.click('[data-n="n1"]')
})
after(() => h.close())

const text = bytes => Buffer.from(bytes).toString('utf8')
const cmark = markdown => execFileSync('cmark', ['--unsafe'], { input: markdown, env: ENV }).toString('utf8')

// What cmark's HTML shows: every element name, and the texts of the ones that matter.
function readRendered(html) {
  const d = new DOMParser().parseFromString(html, 'text/html')
  const all = s => [...d.body.querySelectorAll(s)].map(e => e.textContent)
  return {
    tags: [...new Set([...d.body.querySelectorAll('*')].map(e => e.localName))].sort(),
    h1: all('h1'), h2: all('h2'), strong: all('strong'), em: all('em'), code: all('pre > code'),
    li: all('li'), p: all('p'),
  }
}

describe('markdown export', () => {
  it('gives a Markdown file that cmark shows as the note looks, with no markup of its own', async () => {
    const bytes = await page.evaluate(() => Array.from(mdDoc(document.getElementById('ed'), 'Plan <b>&copy;</b>')))
    assert.notDeepEqual(bytes.slice(0, 3), [0xEF, 0xBB, 0xBF], 'no byte-order mark')
    const markdown = text(bytes)
    assert.ok(markdown.startsWith('# Plan &lt;b>&amp;copy;&lt;/b>\n\n'), markdown.slice(0, 60))
    // Nothing of the attribute values leaks: not the picture's bytes, not its alt or title tails.
    for (const leak of ['base64', 'x>y', '> b"', 'data-j', '&lt;b&gt;', '1 > 0']) assert.ok(!markdown.includes(leak), leak)
    const seen = await page.evaluate(readRendered, cmark(markdown))
    assert.deepEqual(seen.tags, ['code', 'em', 'h1', 'h2', 'li', 'p', 'pre', 'strong', 'ul'])
    assert.deepEqual(seen.h1, ['Plan <b>&copy;</b>', 'Réunion & plan'])
    assert.deepEqual(seen.h2, ['Sub title'])
    assert.deepEqual(seen.strong, ['gras', 'fort', 'B2'])
    assert.deepEqual(seen.em, ['italique', 'accent', 'title'])
    // The code as the user sees it in the note, backticks and all.
    const code = await page.$eval('#ed pre', e => e.textContent)
    assert.deepEqual(seen.code, [code + '\n'])
    assert.deepEqual(seen.li, ['un', 'deux', 'first', 'second'])
    const para = seen.p.join('\n')
    for (const shown of ['Ελληνικά: αβγ — «guillemets» l’été', '<script>alert(1)</script> and &copy; &#65; typed',
      'Col ACol B', 'A2\u00a0B2', '![image]', '[figure]', 'Formula $\\frac{a}{b}$\u00a0inline.', '$E=mc^2$', 'Quoted', 'Centred']) {
      assert.ok(para.includes(shown), `${shown} in ${JSON.stringify(para)}`)
    }
  })

  it('follows the rewrite rules on small markups', async () => {
    const rows = [
      ['empty paragraph then bold', '<div><br></div><div><b>word</b> after</div>', '\n\n**word** after\n'],
      ['picture then italic', '<div><img src="x.png"></div><p>an <em>idea</em></p>', '![image]\nan *idea*\n'],
      ['br forms and headings', '<h1>A</h1><h2>B</h2><h3>C</h3><h6>D</h6>x<br>y<br/>z<br />', '# A\n## B\nC\nD\nx\ny\nz\n'],
      ['not bold, not italic', '<blockquote>q</blockquote><button>k</button><input><iframe></iframe>e', 'qke'],
      ['nested list items, no indentation', '<ul><li>a</li><ul><li>b</li></ul></ul><ol><li>c</li></ol>', '- a\n- b\n- c\n'],
      ['table rows', '<table><tr><td>1</td><td>2</td></tr><tr><td>3</td></tr></table>', '12\n3\n'],
      ['links, underline and colours go', '<a href="https://x.org">l</a><u>u</u><s>s</s><font color="red">f</font>', 'lusf'],
      ['nearest closing tag of the same name', '<b>a<b>b</b>c</b><strong>d</strong>', '**ab**c**d**'],
      ['spaces go outside the marks', '<b> lead</b><i>trail&nbsp;</i>x', ' **lead***trail*\u00a0x'],
      ['empty emphasis leaves no marks', '<div><b><br></b></div><i> </i>', '\n\n '],
      ['quoted ">" never ends a tag', '<img alt="a>b" title=\'c>d\' src="e"><span data-j="{&quot;x&quot;:&quot;>&quot;}">t</span>', '![image]t'],
      ['a quote inside an unquoted value is plain', '<span title=a"b>t</span>"', 't"'],
      ['a tag left open swallows the rest', 'a<span title="b>c', 'a'],
      ['a lone "<" is text', 'a < b <3 <', 'a < b <3 <'],
      ['typed markup stays text', '&lt;img src=x onerror=alert(1)&gt; &lt;/p&gt; &lt;!-- &lt;?x &amp;amp; &amp;#9; a&amp;b', '&lt;img src=x onerror=alert(1)> &lt;/p> &lt;!-- &lt;?x &amp;amp; &amp;#9; a&b'],
      ['comments go', 'a<!-- <b>x</b> -->b', 'ab'],
      ['code keeps its characters, the fence outgrows backticks',
        'x<pre><b>a</b> &lt;b&gt; ````\n```</pre>y', 'x\n`````\na <b> ````\n```\n`````\ny'],
      ['a stray pre tag stays, escaped', '<pre><pre>a</pre>b</pre>', '\n```\na\n```\nb&lt;/pre>'],
      ['no-break spaces stay', 'a&nbsp;&nbsp;b&#160;', 'a\u00a0\u00a0b\u00a0'],
    ]
    const got = await page.evaluate(rows => rows.map(([, html]) => md(html)), rows)
    rows.forEach(([name, , want], i) => assert.equal(got[i], want, name))
  })

  it('decodes references as python3 html.unescape does', async () => {
    const refs = ['&amp;', '&lt;&gt;&quot;&apos;', '&copy', '&copy;', '&notit;', '&notin;', '&ampx', '&amp;x', '&AMP',
      '&#65;', '&#x41;', '&#X41', '&#65abc', '&#0;', '&#x80;', '&#x9F;', '&#150;', '&#xD800;', '&#x110000;',
      '&#9999999999;', '&#13;', '&nbsp;', '&NotANamedRef;', '&;', '&#;', '&#x;', '& text', '&&amp;&',
      '&ThickSpace;', '&NotEqualTilde;', '&Eacute;t&eacute;', '&alpha;&Omega;', '&zwj;&lrm;', '&hearts;&#x1F600;']
    const input = refs.join('|')
    const want = execFileSync('python3', ['-c', 'import html,sys,json; print(json.dumps(html.unescape(sys.stdin.read())))'],
      { input, env: ENV }).toString()
    const got = await page.evaluate(s => dec(s), input)
    assert.deepEqual(got.split('|'), JSON.parse(want).split('|'))
  })

  it('writes the plain-text file: the title, a blank line and the note as lines', async () => {
    const bytes = await page.evaluate(async () => Array.from(await txtDoc(document.getElementById('ed'), 'Plan ✓')))
    const want = [
      'Plan ✓', '',
      'Réunion & plan',
      'Texte gras et italique, puis fort et accent.',
      'Ελληνικά: αβγ — «guillemets» l’été',
      '<script>alert(1)</script> and &copy; &#65; typed',
      '• un', '• deux', '1. first', '2. second',
      'const s = "```";\nif (x < y && z) `a`',
      'Col A\tCol B\nA2\tB2', '',
      '[image]', '[image]', '',
      'Formula $\\frac{a}{b}$ inline.', '$E=mc^2$', '',
      'Sub title', '“Quoted”', 'Centred',
    ].join('\n')
    assert.equal(Buffer.from(bytes).toString('utf8'), want)
    assert.deepEqual(Buffer.from(want, 'utf8'), Buffer.from(bytes))
  })

  it('writes an empty untitled note as the untitled word', async () => {
    const got = await page.evaluate(async () => {
      const el = document.createElement('div')
      const title = exportTitle({ title: '' })
      return [new TextDecoder().decode(mdDoc(el, title)), new TextDecoder().decode(await txtDoc(el, title))]
    })
    assert.deepEqual(got, ['# Untitled\n\n', 'Untitled\n\n'])
  })
})
